// What the transfer workflows show: message boxes, the two progress displays and
// the pumping of pending messages. The window implements it with Qt, the CLI with
// stderr, tests with a recorder.
#pragma once

#include <string>

namespace VTQ_TRANSFER {

class ITransferUi {
public:
    virtual ~ITransferUi() = default;
    // A message of the message table, in `language` (modal, OK only).
    virtual void ShowTableMessage(int language, int msgNumber) = 0;
    // A fixed English text of the transfers (modal, OK only).
    virtual void ShowTextMessage(const std::string& text) = 0;
    // The read's bar and percentage box: position 0..100, text such as "37%".
    virtual void ShowReadProgress(int position, const std::string& percentText) = 0;
    // The write's bar and percentage box (write phase 0..70, read-back 70..100).
    virtual void ShowWriteProgress(int position, const std::string& percentText) = 0;
    // Lets the front end's loop run once (paint, timers, plug notices).
    virtual void ProcessPendingMessages() = 0;
};

}  // namespace VTQ_TRANSFER
