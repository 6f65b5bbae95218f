// The window's memory across plug and unplug: a TMainForm on a simulated bench in a
// temporary directory; a chip file is added to and removed from the bench, each
// change reaching the window through the event loop as a plug notice. Prints the
// resident memory after a warm-up and after the measured cycles, and the growth per
// cycle. Run with QT_QPA_PLATFORM=offscreen (set when missing).
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/IDialogs.h"
#include "app/MainForm.h"
#include "sim/SimBench.h"
#include "wiring/DeviceWiring.h"

namespace {

// Answers every dialog at once, and counts them: a box during plugging is a fault
// the figures should not hide.
class CSilentDialogs final : public VTQ_APP::IDialogs {
public:
    int MessageBox(QWidget*, const QString&, const QString& text, VTQ_APP::EMsgBoxButtons) override
    {
        ++m_nBoxes;
        if (m_nBoxes == 1)
            std::fprintf(stderr, "message box: %s\n", text.toStdString().c_str());
        return VTQ_APP::MSGBOX_OK;
    }
    bool OpenFile(QWidget*, const VTQ_APP::FILE_DIALOG_REQUEST&, VTQ_APP::FILE_DIALOG_RESULT&) override
    {
        return false;
    }
    bool SaveFile(QWidget*, const VTQ_APP::FILE_DIALOG_REQUEST&, VTQ_APP::FILE_DIALOG_RESULT&) override
    {
        return false;
    }
    int ShowModal(QDialog&) override { return QDialog::Rejected; }
    int m_nBoxes = 0;
};

long ResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

void Deliver()
{
    // The bench's watch and the window's queued reselection each take a turn of the loop.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv)
{
    int nCycles = 1000;
    int nWarmUp = 300;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--cycles")
            nCycles = std::atoi(argv[++i]);
        else if (arg == "--warm-up")
            nWarmUp = std::atoi(argv[++i]);
    }
    if (nCycles <= 0 || nWarmUp < 0) {
        std::fprintf(stderr, "usage: %s [--cycles N] [--warm-up N]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary directory\n");
        return 1;
    }
    const std::string benchDir = dir.filePath(QStringLiteral("bench")).toStdString();
    // The chip files are made by a second bench object, as `sim add` and `sim remove` do.
    VTQ_SIM::CSimBench chips;
    if (chips.Open(benchDir) != VTQ_SIM::kBenchOk) {
        std::fprintf(stderr, "cannot open the bench %s\n", benchDir.c_str());
        return 1;
    }
    // A chip that stays, so the window always has one listed, and the one plugged in and out.
    VTQ_SIM::SIM_CHIP_FILE resident;
    resident.strName = "resident";
    resident.wVID = 0x0416;
    VTQ_SIM::SIM_CHIP_FILE plugged = resident;
    plugged.strName = "plugged";
    plugged.wPID = 0x4621;
    if (chips.AddChip(resident, nullptr, 0) != VTQ_SIM::kBenchOk) {
        std::fprintf(stderr, "cannot add a chip to the bench\n");
        return 1;
    }

    VTQ_WIRING::CDeviceWiring wiring;
    VTQ_WIRING::WIRING_OPTIONS options;
    options.bSimulate = true;
    options.strBenchDir = benchDir;
    std::string error;
    std::vector<std::string> notes;
    if (wiring.Open(options, error, notes) != VTQ_WIRING::WIRING_OK) {
        std::fprintf(stderr, "cannot wire the bench: %s\n", error.c_str());
        return 1;
    }
    CSilentDialogs dialogs;
    int nFailed = 0;
    long nBeforeKb = 0;
    {
        VTQ_APP::TMainForm form(wiring.Deps(), dialogs);
        form.SetBackupDirectory(dir.filePath(QStringLiteral("backups")).toStdString());
        form.show();
        Deliver();

        auto cycle = [&] {
            if (chips.AddChip(plugged, nullptr, 0) != VTQ_SIM::kBenchOk)
                ++nFailed;
            Deliver();
            if (chips.RemoveChip(plugged.strName) != VTQ_SIM::kBenchOk)
                ++nFailed;
            Deliver();
        };
        for (int i = 0; i < nWarmUp; ++i)
            cycle();
        nBeforeKb = ResidentKb();
        for (int i = 0; i < nCycles; ++i)
            cycle();
        const long nAfterKb = ResidentKb();
        std::printf("window plug/unplug: %d cycles after %d warm-up cycles\n", nCycles, nWarmUp);
        std::printf("  VmRSS before: %ld kB\n", nBeforeKb);
        std::printf("  VmRSS after:  %ld kB\n", nAfterKb);
        std::printf("  growth:       %.2f kB per cycle\n", double(nAfterKb - nBeforeKb) / nCycles);
    }
    if (nFailed != 0 || dialogs.m_nBoxes != 0) {
        std::fprintf(stderr, "%d bench changes failed, %d message boxes shown\n", nFailed, dialogs.m_nBoxes);
        return 1;
    }
    return 0;
}
