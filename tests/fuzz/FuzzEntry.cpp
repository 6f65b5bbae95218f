// The libFuzzer entry of one target; VTQ_FUZZ_BODY names its body (set by the build).
#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return VTQ_FUZZ::VTQ_FUZZ_BODY(data, size); }
