// The window program's command line: --simulate[=DIR] (or --simulate DIR), --trace, and the screenshot
// mode used to review the layout (--screenshot OUT.png [--chinese] [--load FILE]
// [--engineering]).
#pragma once

#include <QString>
#include <QStringList>

namespace VTQ_APP {

struct APP_OPTIONS {
    bool bSimulate = false;
    QString strSimDir;  // the simulated bench's directory; empty: none given
    bool bTrace = false;
    QString strScreenshot;      // non-empty: save the window as this PNG and quit
    bool bChinese = false;      // screenshot in Chinese
    QString strLoadFile;        // screenshot with this image loaded
    bool bEngineering = false;  // screenshot with the hidden engineering row shown
    bool bHelp = false;
};

// Results of ParseAppOptions.
enum EAppOptionsResult : int {
    APP_OPTIONS_OK = 0,
    APP_OPTIONS_BAD = 1,  // unknown option or missing value; error says which
};

// args without the program name.
int ParseAppOptions(const QStringList& args, APP_OPTIONS& out, QString& error);
QString AppUsage();

}  // namespace VTQ_APP
