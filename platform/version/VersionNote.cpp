// The program file's own version, stored as an ELF note so that any reader of the
// file (the window's title among them) finds it without running the program.
#include "platform/version/VersionNote.h"

#ifndef VTQ_VERSION_MAJOR
#error "the build defines VTQ_VERSION_MAJOR, _MINOR, _PATCH and _TWEAK"
#endif

namespace VTQ_FILEVERSION {

// `used` keeps the note although nothing refers to it; the section name starting
// with ".note" makes the assembler give the section the note type.
extern const VERSION_NOTE g_VersionNote;
__attribute__((used, section(".note.vtq4620.version"), aligned(4))) const VERSION_NOTE g_VersionNote = {
    kVersionNoteOwnerSize,
    kVersionNoteDescSize,
    kVersionNoteType,
    {'V', 'T', 'Q', '4', '6', '2', '0', '\0'},
    (uint32_t(VTQ_VERSION_MAJOR) << 16) | uint32_t(VTQ_VERSION_MINOR),
    (uint32_t(VTQ_VERSION_PATCH) << 16) | uint32_t(VTQ_VERSION_TWEAK),
};

}  // namespace VTQ_FILEVERSION
