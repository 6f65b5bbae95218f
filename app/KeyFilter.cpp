/*
 * Offers typed characters to a handler before the target object sees the key press, and swallows
 * the press if one is refused.
 */
#include "app/KeyFilter.h"

#include <QKeyEvent>

namespace VTQ_APP {

// As the target's child, the filter is deleted along with it.
CKeyFilter::CKeyFilter(QObject* target, KeyHandler handler) : QObject(target), m_Handler(std::move(handler))
{
    target->installEventFilter(this);
}

bool CKeyFilter::IsHexDigit(char16_t ch)
{
    return (ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f') || (ch >= u'A' && ch <= u'F');
}

bool CKeyFilter::IsDecimalDigit(char16_t ch) { return ch >= u'0' && ch <= u'9'; }

bool CKeyFilter::IsPrintableAscii(char16_t ch) { return ch >= 0x20 && ch <= 0x7E; }

bool CKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Ctrl and Meta combinations are passed on without asking the handler, so shortcuts keep
    // working.
    if (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        return QObject::eventFilter(watched, event);
    const QString text = key->text();
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        // Control characters are editing keys and shortcuts, not text.
        if (c < 0x20 || c == 0x7F)
            continue;
        // A press may carry several characters; one refusal drops them all.
        if (!m_Handler(c))
            return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace VTQ_APP
