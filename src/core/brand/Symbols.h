#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

// The app's symbols by their names in the design ("arrow.up", "xmark", …), drawn from the
// freedesktop icon theme and tinted to the colour they sit on.
namespace Symbols {

// The theme icon name that stands for a symbol; empty when there is none.
[[nodiscard]] QString themeName(const QString& symbol);
// The symbol at `pixelSize`, tinted; a null pixmap when the theme lacks it.
[[nodiscard]] QPixmap pixmap(const QString& symbol, int pixelSize, const QColor& tint,
                             qreal devicePixelRatio = 1);

}  // namespace Symbols
