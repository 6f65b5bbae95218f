// A front end's display for a read that is part of a larger one (a backup read, one
// pass of a confirmed read): its progress as it comes, without the "Load data from
// EEPROM" boxes, which belong to the whole.
#pragma once

#include <string>

#include "common/Trace.h"
#include "transfer/TransferMgr.h"

namespace VTQ_TRANSFER {

class CLoadQuietUi final : public ITransferUi {
public:
    // bQuiet false passes every word on; pTraceTag, when given, traces the words held back.
    CLoadQuietUi(ITransferUi& ui, bool bQuiet, const char* pTraceTag = nullptr)
        : m_Ui(ui), m_bQuiet(bQuiet), m_pTraceTag(pTraceTag)
    {
    }
    void ShowTableMessage(int language, int msgNumber) override { m_Ui.ShowTableMessage(language, msgNumber); }
    void ShowTextMessage(const std::string& text) override
    {
        if (m_bQuiet && (text == kTextLoadOk || text == kTextLoadFailed)) {
            if (m_pTraceTag != nullptr)
                VTQ_COMMON::Trace("[%s] %s", m_pTraceTag, text.c_str());
            return;
        }
        m_Ui.ShowTextMessage(text);
    }
    void ShowReadProgress(int position, const std::string& percentText) override
    {
        m_Ui.ShowReadProgress(position, percentText);
    }
    void ShowWriteProgress(int position, const std::string& percentText) override
    {
        m_Ui.ShowWriteProgress(position, percentText);
    }
    void ProcessPendingMessages() override { m_Ui.ProcessPendingMessages(); }

private:
    ITransferUi& m_Ui;
    bool m_bQuiet;
    const char* m_pTraceTag;
};

}  // namespace VTQ_TRANSFER
