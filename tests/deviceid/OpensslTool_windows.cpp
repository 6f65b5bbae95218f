// No openssl command runs beside a Windows test: the checks against it skip, and the
// known vectors still run.
#include "tests/deviceid/OpensslTool.h"

namespace VTQ_TEST {

bool OpensslAvailable() { return false; }

bool OpensslDesCbc(const std::string&, const std::string&, std::string&) { return false; }

bool OpensslEncipherIdentity(const std::string&, const std::string&, std::string&) { return false; }

}  // namespace VTQ_TEST
