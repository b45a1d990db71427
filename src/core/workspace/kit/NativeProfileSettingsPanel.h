#pragma once

#include <QWidget>

// The card of the profile and settings pages: a black rounded body whose 1 px hairline is
// drawn over the content, so content that reaches the edge is crossed by it. No inset of its
// own: the caller gives the layout its margins.
class NativeProfileSettingsPanel : public QWidget {
    Q_OBJECT
public:
    explicit NativeProfileSettingsPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    QWidget* m_outline = nullptr;
};
