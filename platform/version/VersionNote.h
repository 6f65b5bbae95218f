// The layout of the version note that the build stores in an executable (an ELF
// note section), shared by the writer (VersionNote.cpp) and the reader.
#pragma once

#include <cstdint>

namespace VTQ_FILEVERSION {

constexpr const char kVersionNoteSection[] = ".note.vtq4620.version";
constexpr const char kVersionNoteOwner[] = "VTQ4620";  // with its terminator: 8 bytes
constexpr uint32_t kVersionNoteOwnerSize = sizeof(kVersionNoteOwner);
constexpr uint32_t kVersionNoteType = 1;
constexpr uint32_t kVersionNoteDescSize = 8;  // dwFileVersionMS, dwFileVersionLS

// One ELF note as it lies in the section: header, owner name (padded to 4) and
// the two version words, in the byte order of the executable.
struct VERSION_NOTE {
    uint32_t dwNameSize;
    uint32_t dwDescSize;
    uint32_t dwType;
    char szOwner[kVersionNoteOwnerSize];
    uint32_t dwFileVersionMS;  // major << 16 | minor
    uint32_t dwFileVersionLS;  // patch << 16 | build
};
static_assert(kVersionNoteOwnerSize % 4 == 0, "the owner name needs no padding");
static_assert(sizeof(VERSION_NOTE) == 12 + kVersionNoteOwnerSize + kVersionNoteDescSize, "a note has no holes");

}  // namespace VTQ_FILEVERSION
