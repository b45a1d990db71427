#pragma once

#include <QString>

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

}  // namespace Kit
