#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// The frame every profile page shares: a vertical scroll view on the ground colour holding one
// column, inset 32 px, at most `maxWidth` wide, at the top left. Returns the column's layout.
QVBoxLayout* profilePageColumn(QWidget* page, int maxWidth, int spacing);

// A plain-text label in a Brand font and colour on a transparent ground.
QLabel* profileLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
                     const QString& objectName = {});
void setLabelColor(QLabel* label, const QColor& color);

// The small upper-case captions ("USERNAME", "UPCOMING").
QLabel* profileCaption(const QString& text, qreal tracking, QWidget* parent);
