// The window under test: a TMainForm on the simulated bench rig (no chip unless a
// test's PlugChips adds some before the window is built), with scripted dialogs, shown
// once; and the user's actions on its controls.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "ScriptedDialogs.h"
#include "GuiFiles.h"
#include "app/MainForm.h"
#include "common/Clock.h"
#include "sim/SimHidBackend.h"
#include "tests/support/SimBenchRig.h"

namespace VTQ_TEST {

// The default image with changes, for the files the tests load.
std::vector<uint8_t> DefaultImage(size_t size = 256);
std::string HexText(const std::vector<uint8_t>& bytes);

class CWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Chips attached before the window is built; none by default.
    virtual void PlugChips() {}

    // A chip on the bench: report type 0 (5-byte reports), 1 or 2, and its EEPROM size.
    VTQ_SIM::SimDeviceId AddChip(uint16_t vid, uint16_t pid, uint8_t reportType = VTQ_SIM::kReportType2,
                                 uint32_t eepromSize = 256);
    // Lets the event loop hand the bench's queued plug notices to the window.
    void DeliverPlugNotices();

    template <class T>
    T* Find(const char* name) const
    {
        T* control = m_pForm->findChild<T*>(QLatin1String(name));
        EXPECT_NE(control, nullptr) << "no control " << name;
        return control;
    }
    QLineEdit* Edit(const char* name) const { return Find<QLineEdit>(name); }
    QCheckBox* Box(const char* name) const { return Find<QCheckBox>(name); }
    QComboBox* List(const char* name) const { return Find<QComboBox>(name); }
    QPushButton* Button(const char* name) const { return Find<QPushButton>(name); }

    // The user's actions.
    void Click(const char* buttonName);
    void ClickBox(const char* boxName);  // near the indicator, as a user aims
    void PickItem(const char* listName, int index);
    void TypeInto(const char* editName, const QString& text);       // at the end of the text
    void ClearByKeys(const char* editName);                         // select all, then Delete
    void ReplaceByKeys(const char* editName, const QString& text);  // select all, then type

    // Loads `bytes` as a file named `name` through the load button. The file is
    // written into the test's temporary directory; its path is returned.
    QString LoadImage(const std::vector<uint8_t>& bytes, const std::string& name = "image.bin");

    VTQ_IMAGE::GEN_CONFIG& Record() { return m_pForm->Image().m_RecInternalOpt; }
    VTQ_IMAGE::CImageState& State() { return m_pForm->Image(); }

    // The path of `name` in the test's directory, as the dialogs hand paths over.
    QString PathIn(const std::string& name) const { return VTQ_TEST::PathIn(m_Dir, name); }

    CSimBenchRig m_Rig;
    VTQ_COMMON::CFakeClock& m_Clock = m_Rig.m_Clock;
    VTQ_SIM::CSimHidBackend* const m_pBackend = &m_Rig.m_Sim;
    CScriptedDialogs m_Dialogs;
    CTempDir m_Dir{"vtq-gui"};
    std::unique_ptr<VTQ_APP::TMainForm> m_pForm;
};

}  // namespace VTQ_TEST
