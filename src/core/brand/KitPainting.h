#pragma once

#include "brand/BrandTheme.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QCheckBox;
class QDateEdit;
class QFrame;
class QLabel;
class QPushButton;
class QPainter;
class QWidget;

// The drawing every workspace page shares: one card painter and one way to make a text line,
// so pages never carry their own copies of card shapes, fonts or colours.
namespace Kit {

// A rounded card: `fill` behind (invalid: none) and a `lineWidth` stroke of `stroke` on its
// edge (invalid: none). The stroke is kept inside `rect` so no part of it is cut off.
void paintCard(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill, const QColor& stroke,
               qreal lineWidth = 1);

// A plain-text label in `font` and `color` that wraps within its width (no line limit).
[[nodiscard]] QLabel* label(const QString& text, const QFont& font, const QColor& color,
                            QWidget* parent = nullptr, const QString& objectName = {});
// As `label`, but never more than `maxLines` lines: the last one shown ends in "…" when the
// text needs more. The whole text stays the label's tool tip.
[[nodiscard]] QLabel* linesLabel(const QString& text, const QFont& font, const QColor& color, int maxLines,
                                 QWidget* parent = nullptr, const QString& objectName = {});
// Re-colours a label made by `label`.
void setLabelColor(QLabel* label, const QColor& color);

// The text to give a button for `plain` so it shows as written: a button takes a lone "&" for
// the marker of a shortcut key, which it hides (and which names no key the page meant).
[[nodiscard]] QString buttonText(const QString& plain);

// A borderless text button with no fill (the pages' "plain" buttons); dims when disabled.
[[nodiscard]] QPushButton* plainButton(const QString& text, const QFont& font, const QColor& color,
                                       QWidget* parent = nullptr, const QString& objectName = {});

// The style sheet of the pages' input fields (line edits, combo boxes, date and time editors)
// on `fill`: an outlined body, the accent border while focused, the kit's drop-down arrow in the
// secondary grey and a framed popup list.
[[nodiscard]] QString fieldStyleSheet(const QColor& fill = Brand::ground);
// Styles a date editor's pop-up calendar as the kit's: framed, dark, weekends like other days,
// today and the chosen day in the accent.
void styleDatePicker(QDateEdit* editor);

// A check box the kit's way: an outlined raised box when off, the accent when on, so both
// states show on the black ground.
void styleCheckBox(QCheckBox* box, const QColor& text = Brand::body);

// A rule 1 px high across its width, in `color`.
[[nodiscard]] QFrame* hairline(QWidget* parent = nullptr, const QColor& color = Brand::hairline);

// A one-line badge on a capsule of `fill`, padded by `paddingX`/`paddingY`.
[[nodiscard]] QLabel* capsule(const QString& text, const QFont& font, const QColor& color, const QColor& fill,
                              int paddingX, int paddingY, QWidget* parent = nullptr,
                              const QString& objectName = {});

}  // namespace Kit
