/*
 * Converts piped filter strings to Qt name filters and finds the index of a chosen one.
 */
#include "app/FileFilters.h"

#include "app/IDialogs.h"

namespace VTQ_APP {

// "BIN|*.bin|HEX|*.hex" splits into four parts and gives "BIN (*.bin)" and "HEX (*.hex)".
QStringList TranslateFileFilter(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList result;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        const QString pattern = parts[i + 1].trimmed();
        if (pattern.isEmpty())
            continue;
        // Qt reads the patterns from the last parentheses of a filter.
        if (description.endsWith(QLatin1Char('(') + pattern + QLatin1Char(')')))
            result << description;
        else
            result << description + QStringLiteral(" (") + pattern + QLatin1Char(')');
    }
    return result;
}

int FileFilterIndex(const QStringList& qtFilters, const QString& selected)
{
    const qsizetype at = qtFilters.indexOf(selected);
    // indexOf counts from 0, so the second filter, at 1, gives 2.
    return at < 0 ? kFilterIndexFirst : static_cast<int>(at) + kFilterIndexFirst;
}

}  // namespace VTQ_APP
