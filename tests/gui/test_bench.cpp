// The window on a --simulate bench wired as main() wires it: a missing directory is
// not made and leaves the window offline, an empty bench shows no chip, and a bench
// with a chip shows it (so that the first two are not the window failing anyway).
#include <QComboBox>
#include <QPushButton>
#include <QStringList>
#include <filesystem>
#include <gtest/gtest.h>

#include "ScriptedDialogs.h"
#include "tests/support/TempDir.h"
#include "app/AppWiring.h"
#include "app/MainForm.h"
#include "sim/SimBench.h"

namespace VTQ_TEST {
namespace {

struct BENCH_CASE {
    const char* szName;
    bool bMakeDirectory;
    bool bAddChip;
    int nChips;
    const char* szNote;  // a part of the notes main() prints, or nullptr for none
};

TEST(WindowBench, ShowsOnlyTheChipsTheBenchHolds)
{
    const BENCH_CASE cases[] = {
        {"missing", false, false, 0, "no simulated bench at "},
        {"empty", true, false, 0, nullptr},
        {"one chip", true, true, 1, nullptr},
    };
    for (const BENCH_CASE& c : cases) {
        SCOPED_TRACE(c.szName);
        CTempDir dir{"vtq-gui"};
        const std::filesystem::path bench = dir.File("typo/bench");
        if (c.bMakeDirectory) {
            VTQ_SIM::CSimBench maker;
            ASSERT_EQ(maker.Open(bench.string()), VTQ_SIM::kBenchOk);
            if (c.bAddChip) {
                ASSERT_EQ(maker.AddChip(VTQ_SIM::SIM_CHIP_FILE{}, nullptr, 0), VTQ_SIM::kBenchOk);
            }
        }
        VTQ_APP::APP_OPTIONS options;
        options.bSimulate = true;
        options.strSimDir = QString::fromStdString(bench.string());
        VTQ_APP::APP_WIRING wiring;
        QStringList notes;
        VTQ_APP::WireDevices(options, wiring, notes);
        if (c.szNote != nullptr)
            EXPECT_TRUE(notes.join(QLatin1Char('\n')).contains(QLatin1String(c.szNote)))
                << notes.join('\n').toStdString();
        else
            EXPECT_TRUE(notes.isEmpty()) << notes.join('\n').toStdString();
        EXPECT_EQ(std::filesystem::exists(dir.File("typo")), c.bMakeDirectory);

        CScriptedDialogs dialogs;
        {
            VTQ_APP::TMainForm form(wiring.Deps, dialogs);
            form.show();
            const auto* list = form.findChild<QComboBox*>(QStringLiteral("VIDPIDComboBox"));
            const auto* read = form.findChild<QPushButton*>(QStringLiteral("ReadEEPROMBitBtn"));
            const auto* write = form.findChild<QPushButton*>(QStringLiteral("WriteEEPROMBitBtn"));
            ASSERT_TRUE(list && read && write);
            EXPECT_EQ(list->count(), c.nChips);
            EXPECT_EQ(read->isEnabled(), c.nChips > 0);
            EXPECT_FALSE(write->isEnabled());
        }
        EXPECT_EQ(std::filesystem::exists(dir.File("typo")), c.bMakeDirectory) << "the window made the bench";
    }
}

}  // namespace
}  // namespace VTQ_TEST
