// The fuzz targets' bodies. Each is one libFuzzer binary in the fuzz build
// (scripts/run-fuzz.sh) and runs again over its seed corpus and its kept crash
// inputs in the normal test suite, so a fault once found stays fixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace VTQ_FUZZ {

// Each body takes any bytes; it returns 0 and aborts when a property it checks fails.
int FuzzImageIntake(const uint8_t* data, size_t size);
int FuzzDeviceIdStore(const uint8_t* data, size_t size);
int FuzzReportDescriptor(const uint8_t* data, size_t size);
int FuzzUeventText(const uint8_t* data, size_t size);
int FuzzChipAnswers(const uint8_t* data, size_t size);
int FuzzCliArguments(const uint8_t* data, size_t size);
int FuzzStdinImage(const uint8_t* data, size_t size);
int FuzzCollectionLengths(const uint8_t* data, size_t size);
int FuzzRecordReport(const uint8_t* data, size_t size);
int FuzzChipFile(const uint8_t* data, size_t size);

// A per-process scratch directory for targets that need files (made once, removed
// at exit).
const char* ScratchDir();

[[noreturn]] inline void FailCheck(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
    std::abort();
}

}  // namespace VTQ_FUZZ

// A property of the code under test; a failure is a finding.
#define FUZZ_CHECK(cond) ((cond) ? (void)0 : ::VTQ_FUZZ::FailCheck(#cond, __FILE__, __LINE__))
