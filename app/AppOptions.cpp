/*
 * Reads the window program's arguments into an APP_OPTIONS and supplies the help text.
 * ParseAppOptions walks the list once, left to right, and stops at the first bad option with a
 * message in error. The check that involves several options waits until the whole list is read.
 * Fields are set but not reset, so the caller passes a fresh APP_OPTIONS; after a failure it may
 * be partly filled.
 */
#include "app/AppOptions.h"

namespace VTQ_APP {

int ParseAppOptions(const QStringList& args, APP_OPTIONS& out, QString& error)
{
    const QString simulateWithDir = QStringLiteral("--simulate=");
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // Takes the next argument as the option's value and moves i onto it, so that the loop
        // skips it: with --load a.bin at 0 and 1, i becomes 1 and the loop goes on at 2. An
        // argument that begins with -- is not taken as a value.
        auto takeValue = [&](QString& target) {
            if (i + 1 >= args.size() || args[i + 1].startsWith(QStringLiteral("--"))) {
                error = QStringLiteral("option %1 needs a value").arg(arg);
                return false;
            }
            target = args[++i];
            return true;
        };
        if (arg == QStringLiteral("--simulate")) {
            // The directory may also follow as the next argument, as the CLI takes it.
            out.bSimulate = true;
            // Unlike with takeValue, a missing directory is no error here: strSimDir then keeps
            // what it had.
            if (i + 1 < args.size() && !args[i + 1].startsWith(QStringLiteral("--")))
                out.strSimDir = args[++i];
        } else if (arg.startsWith(simulateWithDir)) {
            out.bSimulate = true;
            out.strSimDir = arg.mid(simulateWithDir.size());
            if (out.strSimDir.isEmpty()) {
                error = QStringLiteral("option --simulate= needs a directory");
                return APP_OPTIONS_BAD;
            }
        } else if (arg == QStringLiteral("--trace")) {
            out.bTrace = true;
        } else if (arg == QStringLiteral("--screenshot")) {
            if (!takeValue(out.strScreenshot))
                return APP_OPTIONS_BAD;
        } else if (arg == QStringLiteral("--load")) {
            if (!takeValue(out.strLoadFile))
                return APP_OPTIONS_BAD;
        } else if (arg == QStringLiteral("--chinese")) {
            out.bChinese = true;
        } else if (arg == QStringLiteral("--engineering")) {
            out.bEngineering = true;
        } else if (arg == QStringLiteral("--help") || arg == QStringLiteral("-h")) {
            out.bHelp = true;
        } else {
            // A stray word that no option has taken ends up here too.
            error = QStringLiteral("unknown option %1").arg(arg);
            return APP_OPTIONS_BAD;
        }
    }
    // Checked after the loop so that the options may come in any order, as in --chinese
    // --screenshot a.png.
    if (out.strScreenshot.isEmpty() && (out.bChinese || !out.strLoadFile.isEmpty() || out.bEngineering)) {
        error = QStringLiteral("--chinese, --load and --engineering go with --screenshot");
        return APP_OPTIONS_BAD;
    }
    return APP_OPTIONS_OK;
}

QString AppUsage()
{
    return QStringLiteral(
        "vtq4620-config - the window of the VTQ4620 EEPROM tool: read a board's EEPROM, edit its configuration, "
        "write and verify it\n"
        "usage: vtq4620-config [--simulate[=DIR]] [--trace]\n"
        "       vtq4620-config --version | --help\n"
        "       vtq4620-config --screenshot OUT.png [--chinese] [--load FILE] [--engineering] [--simulate[=DIR]]\n"
        "  --simulate[=DIR]  talk to simulated chips instead of the USB devices\n"
        "  --trace           write diagnostic traces to stderr\n"
        "  --version         print the version and quit (needs no display)\n"
        "  --screenshot OUT  show the window, save it as a PNG image and quit\n"
        "  --chinese         the screenshot in Chinese\n"
        "  --load FILE       the screenshot with an image file loaded\n"
        "  --engineering     the screenshot with the hidden engineering row shown\n");
}

}  // namespace VTQ_APP
