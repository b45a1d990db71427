#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// A small indeterminate spinner: an accent arc turning while it is visible.
class BrandSpinner : public QWidget {
    Q_OBJECT
public:
    explicit BrandSpinner(int diameter = 12, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_diameter;
    int m_angle = 0;
    QTimer m_timer;
};
