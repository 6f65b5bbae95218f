// The window's stand-in for the desktop's global atoms: names that map to small
// non-zero numbers, the same number for the same name (in any case) for the whole
// process. The hot keys take their ids from it. Atoms are never deleted.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace VTQ_APP {

class CAtomTable {
public:
    // The first atom handed out; 0 means "no atom".
    static constexpr uint16_t kFirstAtom = 0xC000;

    // The process-wide table.
    static CAtomTable& Global();

    // The name's atom, created on its first use; 0 when the name is empty or the
    // table is full.
    uint16_t AddAtom(const QString& name);
    // The name's atom, or 0 when it was never added.
    uint16_t FindAtom(const QString& name) const;

private:
    std::vector<QString> m_vNames;  // index i holds atom kFirstAtom + i
};

}  // namespace VTQ_APP
