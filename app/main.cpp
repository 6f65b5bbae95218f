// The window program: wires the device facade, creates the main window and the
// EEPROM size prompt, and runs the event loop.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstring>
#include <exception>

#include "app/AppOptions.h"
#include "app/AppWiring.h"
#include "app/MainForm.h"
#include "app/QtDialogs.h"
#include "app/ReadEEPROMForm.h"
#include "app/ScreenshotMode.h"
#include "common/Trace.h"
#include "common/Version.h"

namespace {

// The locals are destroyed in reverse order, so the size prompt goes before the form, and the form
// before the dialogs and the wiring it was built on. Keep that order when adding objects here.
int RunWindow(QApplication& app, const VTQ_APP::APP_OPTIONS& options)
{
    VTQ_APP::APP_WIRING wiring;
    QStringList notes;
    VTQ_APP::WireDevices(options, wiring, notes);
    for (const QString& note : notes)
        std::fprintf(stderr, "vtq4620-config: %s\n", qPrintable(note));

    // Screenshot mode swaps in preset dialogs and neither shows the form nor starts the event loop
    // here; RunScreenshot's result becomes the exit code.
    if (!options.strScreenshot.isEmpty()) {
        VTQ_APP::CPresetDialogs dialogs;
        VTQ_APP::TMainForm form(wiring.Deps, dialogs);
        VTQ_APP::TReadEEPROMForm sizePrompt(&form);
        form.SetReadEEPROMForm(&sizePrompt);
        return VTQ_APP::RunScreenshot(form, dialogs, options);
    }

    VTQ_APP::CQtDialogs dialogs;
    VTQ_APP::TMainForm form(wiring.Deps, dialogs);
    VTQ_APP::TReadEEPROMForm sizePrompt(&form);
    form.SetReadEEPROMForm(&sizePrompt);
    form.show();
    app.exec();
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    // The usage and the version need no display.
    for (int i = 1; i < argc; ++i) {
        // The scan covers every argument before any is validated, so an unknown option followed by
        // --help still prints the usage and exits with 0.
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(qPrintable(VTQ_APP::AppUsage()), stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("vtq4620-config %s\n", VTQ_COMMON::kVersionText);
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vtq4620-config"));

    VTQ_APP::APP_OPTIONS options;
    QString error;
    // Taken after the QApplication exists, because its constructor removes the options Qt handles
    // itself, such as -platform, which ParseAppOptions should not see.
    QStringList args = QApplication::arguments();
    args.removeFirst();
    if (VTQ_APP::ParseAppOptions(args, options, error) != VTQ_APP::APP_OPTIONS_OK) {
        std::fprintf(stderr, "vtq4620-config: %s\n%s", qPrintable(error), qPrintable(VTQ_APP::AppUsage()));
        return 2;
    }
    // Tracing is switched on before RunWindow so that the device wiring can be traced too.
    if (options.bTrace)
        VTQ_COMMON::EnableStderrTrace();
    else
        VTQ_COMMON::EnableTraceFromEnvironment();

    // An exception unwinds RunWindow first, so the form is already gone when the box opens, hence
    // the null parent; app must outlive this block.
    try {
        return RunWindow(app, options);
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QApplication::applicationName(), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QApplication::applicationName(), QString());
    }
    return 0;
}
