// The scratch directory of the file-based targets.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "FuzzTargets.h"
#include "tests/support/TempTree.h"

namespace VTQ_FUZZ {
namespace {

bool InMemory(const char* path)
{
    struct statfs fs {};
    return ::statfs(path, &fs) == 0 && (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC);
}

struct SCRATCH {
    std::string strPath;
    SCRATCH()
    {
        // In memory wherever the machine has it: the writers flush every file, and a
        // run writes several. $TMPDIR when it is a memory file system, else /dev/shm.
        const char* pszTmp = std::getenv("TMPDIR");
        const bool bTmpInMemory = pszTmp != nullptr && *pszTmp != '\0' && InMemory(pszTmp);
        const bool bShm = !bTmpInMemory && access("/dev/shm", W_OK) == 0 && InMemory("/dev/shm");
        if (!bTmpInMemory && !bShm)
            std::fprintf(stderr, "fuzz: no memory file system for the scratch files; they go to the disk\n");
        std::string error;
        strPath = VTQ_TEST::MakeTempTree("vtq-fuzz", error, bShm ? "/dev/shm" : "");
        if (strPath.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
    }
    ~SCRATCH()
    {
        std::string error;
        VTQ_TEST::RemoveTempTree(strPath, error);
    }
};

}  // namespace

const char* ScratchDir()
{
    static SCRATCH s_Scratch;
    return s_Scratch.strPath.c_str();
}

}  // namespace VTQ_FUZZ
