// The scratch directory of the file-based targets.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "FuzzTargets.h"

namespace VTQ_FUZZ {
namespace {

struct SCRATCH {
    std::string strPath;
    SCRATCH()
    {
        // Memory-backed when the machine has it: the image writers flush every file.
        const char* pszTmp = std::getenv("TMPDIR");
        std::string base = pszTmp != nullptr && *pszTmp != '\0' ? pszTmp : "/tmp";
        if ((pszTmp == nullptr || *pszTmp == '\0') && access("/dev/shm", W_OK) == 0)
            base = "/dev/shm";
        std::string pattern = base + "/vtq-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        strPath = pattern;
    }
    ~SCRATCH()
    {
        std::error_code ec;
        std::filesystem::remove_all(strPath, ec);
    }
};

}  // namespace

const char* ScratchDir()
{
    static SCRATCH s_Scratch;
    return s_Scratch.strPath.c_str();
}

}  // namespace VTQ_FUZZ
