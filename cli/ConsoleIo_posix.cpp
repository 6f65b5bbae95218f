/*
 * Asks isatty about terminals; the streams need no set-up here.
 */
#include <unistd.h>

#include "cli/ConsoleIo.h"

namespace VTQ_CLI {

void PrepareStandardStreams() {}

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

}  // namespace VTQ_CLI
