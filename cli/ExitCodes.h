// Exit codes of the vtq4620 command-line tool. Scripts rely on them; never renumber.
#pragma once

namespace VTQ_CLI {

// The command did what was asked (diff: the images are equal).
constexpr int kExitOk = 0;
// The images differ: diff found a difference, verify a mismatch after read-back.
constexpr int kExitDifferent = 1;
// Bad input: usage, a missing or unreadable file, an unknown extension, a file longer
// than 2048 bytes, a value out of range, a bad hex digit, banks that do not fit the image.
// Nothing is written.
constexpr int kExitBadInput = 2;
// No chip is present, or none matches the one asked for.
constexpr int kExitNoChip = 3;
// A transfer with the chip failed.
constexpr int kExitTransferFailed = 4;
// The output file cannot be written: it exists and --force was not given, it cannot be
// created, or a write to it failed.
constexpr int kExitCannotWrite = 5;
// The device lock cannot be taken: its file cannot be opened or is unsafe, or another
// program held it past --lock-timeout. Nothing was sent to the chip.
constexpr int kExitLockFailed = 6;

}  // namespace VTQ_CLI
