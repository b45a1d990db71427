#pragma once

#include <QWidget>

class GlassView;

// The floating overlay panel: frameless, above other windows, on every workspace, out of the
// taskbar and pager. It may still take keyboard focus for its chat field.
class KeyableOverlayWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 360;
    static constexpr int defaultHeight = 440;

    explicit KeyableOverlayWindow(QWidget* parent = nullptr);

    // Replaces the panel's content (inside the glass body).
    void setContent(QWidget* content);
    [[nodiscard]] GlassView* glass() const { return m_glass; }

    // Hints again and shows, since window managers forget them while a window is hidden.
    void orderFront();
    void reapplyHints();

    // Whether our own screen captures may contain the panel (the demo-recording setting).
    void setCaptureVisible(bool visible) { m_captureVisible = visible; }
    [[nodiscard]] bool isCaptureVisible() const { return m_captureVisible; }

signals:
    void becameKey();

protected:
    bool event(QEvent* event) override;
    // Whoever shows the panel again (a screen capture that made it step aside, say), it comes
    // back with its hints.
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    GlassView* m_glass;
    QWidget* m_content = nullptr;
    bool m_captureVisible = true;
};
