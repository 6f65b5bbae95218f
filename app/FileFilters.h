// Turns the window's file filter strings ("Description|pattern|...") into Qt's
// name filters and back to the 1-based filter index.
#pragma once

#include <QString>
#include <QStringList>

namespace VTQ_APP {

// One Qt name filter per description/pattern pair, "Description (pattern)";
// a description that already ends in "(pattern)" is kept as it is. A last
// description without a pattern is dropped.
QStringList TranslateFileFilter(const QString& filter);

// 1-based index of `selected` in `qtFilters`; kFilterIndexFirst when it is none of them.
int FileFilterIndex(const QStringList& qtFilters, const QString& selected);

}  // namespace VTQ_APP
