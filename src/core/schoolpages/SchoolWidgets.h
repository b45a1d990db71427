#pragma once

#include "brand/BrandTheme.h"

#include <QColor>
#include <QWidget>

class QFrame;

// Small pieces the school pages share.

// A round dot of one colour (connection and status dots); its colour is also the "dotColor"
// property, for tests.
class SchoolStatusDot : public QWidget {
public:
    SchoolStatusDot(int size, const QColor& color, QWidget* parent);
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};

// A 1 px line in the hairline colour.
[[nodiscard]] QFrame* schoolHairline(QWidget* parent);

// The button of an action that cannot be undone (the disconnect confirmation): the primary
// button's shape on the danger colour.
class SchoolDestructiveButtonStyle final : public BrandButtonStyle {
public:
    static const SchoolDestructiveButtonStyle& shared();

protected:
    [[nodiscard]] Colors colors(bool enabled, bool pressed) const override;

private:
    SchoolDestructiveButtonStyle();
};
