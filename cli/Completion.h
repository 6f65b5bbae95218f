// `vtq4620 completion bash`: a bash completion script made from the command line's own
// definition, so every command and option reaches it without a hand-kept list.
#pragma once

namespace CLI {
class App;
}

namespace VTQ_CLI {

void AddCompletionCommand(CLI::App& app);

}  // namespace VTQ_CLI
