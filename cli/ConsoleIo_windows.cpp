#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "cli/ConsoleIo.h"

namespace VTQ_CLI {

void PrepareStandardStreams()
{
    // The tool's text is UTF-8 (paths above all); the console shows it as such.
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    // No "\n" becomes "\r\n" and no byte 0x1A ends a read: images pass unchanged
    // through a pipe, and scripts read the same lines as on Linux.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool IsTerminal(int fd)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    // _isatty also says yes for NUL and a serial port; only a console has a mode.
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode);
}

}  // namespace VTQ_CLI
