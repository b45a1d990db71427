#pragma once

#include <QWidget>

// The overlay's rounded body: translucent where a compositing manager runs, opaque otherwise.
// Nothing behind it is blurred.
class GlassView : public QWidget {
    Q_OBJECT
public:
    GlassView(qreal cornerRadius, bool translucent, QWidget* parent = nullptr);
    [[nodiscard]] qreal cornerRadius() const { return m_cornerRadius; }
    [[nodiscard]] bool isTranslucent() const { return m_translucent; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    qreal m_cornerRadius;
    bool m_translucent;
};

class GlassBackground {
public:
    static GlassView* makeGlassView(qreal cornerRadius, QWidget* parent = nullptr);
};
