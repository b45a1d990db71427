#pragma once

#include "profile/NativeSettingsRows.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class QLabel;

// A capsule bar: `Brand.active` track, `Brand.accent` fill from the leading edge.
class NativeProfileBar : public QWidget {
    Q_OBJECT
public:
    explicit NativeProfileBar(int height, QWidget* parent = nullptr);
    // Held between 0 and 1.
    void setFraction(double fraction);
    [[nodiscard]] double fraction() const { return m_fraction; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fraction = 0;
};

// The settings link row as a card of its own: one button of symbol, title, note and chevron.
class NativeProfileLinkRow : public NativeSettingsLinkRow {
    Q_OBJECT
public:
    NativeProfileLinkRow(const QString& title, const QString& note, const QString& symbol,
                         std::function<void()> action, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
