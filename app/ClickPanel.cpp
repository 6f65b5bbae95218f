#include "app/ClickPanel.h"

#include <QMouseEvent>

namespace VTQ_APP {

CClickPanel::CClickPanel(QWidget* parent) : QLabel(parent)
{
    setAutoFillBackground(true);
    setCursor(Qt::PointingHandCursor);
}

void CClickPanel::SetFaceColor(const QColor& color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
}

QColor CClickPanel::FaceColor() const { return palette().color(QPalette::Window); }

void CClickPanel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_bPressed = true;
    QLabel::mousePressEvent(event);
}

void CClickPanel::mouseReleaseEvent(QMouseEvent* event)
{
    // A click counts only when the button is let go over the panel, as for a button.
    const bool bClick = m_bPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_bPressed = false;
    QLabel::mouseReleaseEvent(event);
    if (bClick)
        emit clicked();
}

}  // namespace VTQ_APP
