// A plain panel that acts as a button: the language switches of the window.
#pragma once

#include <QColor>
#include <QLabel>

namespace VTQ_APP {

class CClickPanel : public QLabel {
    Q_OBJECT
public:
    explicit CClickPanel(QWidget* parent = nullptr);

    // Paints the panel's face in `color`.
    void SetFaceColor(const QColor& color);
    QColor FaceColor() const;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_bPressed = false;
};

}  // namespace VTQ_APP
