// The key filters of the editor's edits: each typed character goes to a handler
// that takes it or refuses it (and says so); a refused key never reaches the edit.
// Editing keys (backspace, return, Ctrl shortcuts, cursor keys) always pass.
#pragma once

#include <QObject>
#include <functional>

namespace VTQ_APP {

class CKeyFilter : public QObject {
    Q_OBJECT
public:
    // true: the edit takes the character.
    using KeyHandler = std::function<bool(char16_t ch)>;

    // Installs itself on `target`, which becomes its parent.
    CKeyFilter(QObject* target, KeyHandler handler);

    static bool IsHexDigit(char16_t ch);
    static bool IsDecimalDigit(char16_t ch);
    // The characters a string of the chip can hold: one byte each, 0x20..0x7E.
    static bool IsPrintableAscii(char16_t ch);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyHandler m_Handler;
};

}  // namespace VTQ_APP
