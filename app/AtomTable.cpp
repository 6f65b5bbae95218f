/*
 * Gives names numbers by their position in a growing list, found again by a linear search that
 * ignores case.
 */
#include "app/AtomTable.h"

#include <limits>

namespace VTQ_APP {

CAtomTable& CAtomTable::Global()
{
    static CAtomTable table;
    return table;
}

uint16_t CAtomTable::AddAtom(const QString& name)
{
    if (name.isEmpty())
        return 0;
    if (const uint16_t atom = FindAtom(name); atom != 0)
        return atom;
    // 65535 - 49152 + 1 = 16384 names, so the last atom is 0xFFFF and the cast below cannot wrap
    // to 0.
    constexpr size_t kCapacity = size_t(std::numeric_limits<uint16_t>::max()) - kFirstAtom + 1;
    if (m_vNames.size() >= kCapacity)
        return 0;
    m_vNames.push_back(name);
    return uint16_t(kFirstAtom + m_vNames.size() - 1);
}

uint16_t CAtomTable::FindAtom(const QString& name) const
{
    if (name.isEmpty())
        return 0;
    for (size_t i = 0; i < m_vNames.size(); ++i) {
        if (m_vNames[i].compare(name, Qt::CaseInsensitive) == 0)
            return uint16_t(kFirstAtom + i);
    }
    return 0;
}

}  // namespace VTQ_APP
