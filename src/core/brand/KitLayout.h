#pragma once

#include <QString>

class QBoxLayout;
class QHBoxLayout;
class QVBoxLayout;
class QWidget;

// The margin-free rows and columns the pages stack their pieces in.
namespace Kit {

// A widget whose pieces stand in a column, `spacing` apart.
[[nodiscard]] QWidget* column(int spacing, const QString& objectName = {});
// The layout of a `column`.
[[nodiscard]] QVBoxLayout* columnLayout(QWidget* column);
[[nodiscard]] QHBoxLayout* row(int spacing);
// A widget that holds the row.
[[nodiscard]] QWidget* rowWidget(QHBoxLayout* layout);

// Puts `widget` in the Tab order right after the controls of the rows above `row` in `rows`
// (`row` holds `widget`, or is it). A widget that a page keeps while it rebuilds the rows around
// it keeps its first place in the order, before the controls now drawn above it.
void tabAfterRowsAbove(const QBoxLayout* rows, const QWidget* row, QWidget* widget);

}  // namespace Kit
