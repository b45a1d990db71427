#pragma once

#include <QString>

class NativePageColumn;
class NativePanel;
class QLabel;
class QLayout;
class QWidget;

// The frame every profile page shares: the workspace page column (inset 32 px, at most
// `maxWidth` wide, at the top left) filling `page`.
NativePageColumn* profilePageColumn(QWidget* page, int maxWidth, int spacing);

// A layout as one row of a page column.
QWidget* layoutRow(QLayout* layout, QWidget* parent);

// The small upper-case captions ("USERNAME", "STUDY PROGRESS").
QLabel* profileCaption(const QString& text, qreal tracking, QWidget* parent);

// The card that stands in while a page loads: its text in the secondary colour, inset 20 px.
NativePanel* profileLoadingCard(const QString& text, QWidget* parent);
