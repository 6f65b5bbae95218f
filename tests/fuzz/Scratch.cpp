// The scratch directory of the file-based targets.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "FuzzTargets.h"
#include "tests/support/TempTree.h"

namespace VTQ_FUZZ {
namespace {

struct SCRATCH {
    std::string strPath;
    SCRATCH()
    {
        // Memory-backed when the machine has it: the image writers flush every file.
        const char* pszTmp = std::getenv("TMPDIR");
        const bool bShm = (pszTmp == nullptr || *pszTmp == '\0') && access("/dev/shm", W_OK) == 0;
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
