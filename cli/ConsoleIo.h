// The standard streams as the system has them: whether one is a terminal, and the
// process's set-up of them at start (on Windows: UTF-8 on the console, and bytes
// passed unchanged, so that an image on standard output and every line end are the
// same as on Linux). ConsoleIo_posix.cpp or ConsoleIo_windows.cpp, by the build.
#pragma once

namespace VTQ_CLI {

void PrepareStandardStreams();
// fd 0, 1 or 2 is a terminal (a console on Windows; the NUL device is none).
bool IsTerminal(int fd);

}  // namespace VTQ_CLI
