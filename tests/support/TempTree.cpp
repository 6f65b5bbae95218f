// Removing a temporary tree, the same on every system.
#include "tests/support/TempTree.h"

#include <filesystem>
#include <system_error>

#include "common/Paths.h"

namespace VTQ_TEST {

bool RemoveTempTree(const std::string& path, std::string& error)
{
    std::error_code ec;
    std::filesystem::remove_all(VTQ_COMMON::FsPath(path), ec);
    if (ec) {
        error = "cannot remove " + path + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace VTQ_TEST
