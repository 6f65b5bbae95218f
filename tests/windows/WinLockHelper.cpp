// A second process for the Windows lock tests.
//   vtq_win_lock_helper mutex NAME     takes the named mutex, prints "held", releases it
//                                      and ends once its standard input closes
//   vtq_win_lock_helper abandon NAME   takes the named mutex, prints "held" and ends
//                                      at once without releasing it
//   vtq_win_lock_helper file PATH      takes the lock on the file, prints "held", and
//                                      ends once its standard input closes
#include <cstdio>
#include <memory>
#include <string>

#include "platform/windows/WinFileLock.h"
#include "platform/windows/WinNamedMutex.h"

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::string mode = argv[1];
    USB46XX_MGR::LOCK_ERROR error;
    std::unique_ptr<USB46XX_MGR::INamedMutex> lock;
    if (mode == "file") {
        lock = VTQ_PLATFORM::OpenFileLock(argv[2], true, error);
    } else {
        VTQ_PLATFORM::CWinNamedMutexProvider provider;
        lock = provider.Create(argv[2], error);
    }
    if (!lock || lock->Lock({}, error) != USB46XX_MGR::kLockOk) {
        std::fprintf(stderr, "%s: %s\n", error.strLockFile.c_str(), error.strReason.c_str());
        return 3;
    }
    std::printf("held\n");
    std::fflush(stdout);
    if (mode == "abandon")
        return 0;
    while (std::getchar() != EOF) {}
    lock->Unlock();
    return 0;
}
