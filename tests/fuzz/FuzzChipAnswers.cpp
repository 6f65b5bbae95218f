// Chip answers: a backend whose every answer is the fuzzer's, under the whole drive of
// the device library. Every result is a code of its operation, no handle stays open,
// and the number of reports stays bounded by the answers given.
#include "ChipStream.h"
#include "FuzzTargets.h"

namespace VTQ_FUZZ {

int FuzzChipAnswers(const uint8_t* data, size_t size)
{
    VTQ_COMMON::CFakeClock clock;
    CStreamBackend backend(data, size, clock);
    DriveChip(backend, clock, backend.Header());
    FUZZ_CHECK(backend.OpenHandles() == 0);
    // Every unit of a sequence waits for an input report, and an input report takes at
    // least three bytes of the stream, so the exchanges are bounded by the stream.
    FUZZ_CHECK(backend.Exchanges() <= 4096 + 64 * size);
    return 0;
}

}  // namespace VTQ_FUZZ
