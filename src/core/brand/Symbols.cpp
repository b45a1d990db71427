/*
 * Turns a symbol's design name into a tinted pixmap. The name is looked up with themeName, the
 * icon theme supplies that icon for the wanted size and device pixel ratio, and its shape is
 * filled with the tint. The question mark takes another path: it is painted here and needs no
 * theme icon. Any other symbol without a table entry, or whose icon the theme cannot supply, ends
 * as a null pixmap, which callers must be ready for.
 */
#include "brand/Symbols.h"

#include <QHash>
#include <QPainter>

namespace Symbols {

// Different symbols may share one icon: arrow.left and chevron.left both give
// go-previous-symbolic. A new symbol needs a row here, or pixmap returns a null pixmap for it.
QString themeName(const QString& symbol) {
    // Built at the first call and kept for the rest of the run. A key holds one value, so a symbol
    // belongs here once.
    static const QHash<QString, QString> table{
        {QStringLiteral("arrow.up"), QStringLiteral("go-up-symbolic")},
        {QStringLiteral("arrow.left"), QStringLiteral("go-previous-symbolic")},
        {QStringLiteral("xmark"), QStringLiteral("window-close-symbolic")},
        {QStringLiteral("chevron.left"), QStringLiteral("go-previous-symbolic")},
        {QStringLiteral("chevron.right"), QStringLiteral("go-next-symbolic")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh-symbolic")},
        {QStringLiteral("speaker.wave.2.fill"), QStringLiteral("audio-volume-high-symbolic")},
        {QStringLiteral("speaker.slash.fill"), QStringLiteral("audio-volume-muted-symbolic")},
        {QStringLiteral("checkmark"), QStringLiteral("object-select-symbolic")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("iphone"), QStringLiteral("phone-symbolic")},
        {QStringLiteral("doc.text"), QStringLiteral("text-x-generic-symbolic")},
        {QStringLiteral("doc.badge.plus"), QStringLiteral("document-open-symbolic")},
        {QStringLiteral("camera"), QStringLiteral("camera-photo-symbolic")},
        {QStringLiteral("photo"), QStringLiteral("image-x-generic-symbolic")},
        {QStringLiteral("sparkles"), QStringLiteral("starred-symbolic")},
        {QStringLiteral("gearshape"), QStringLiteral("emblem-system-symbolic")},
        {QStringLiteral("person.crop.circle"), QStringLiteral("avatar-default-symbolic")},
        {QStringLiteral("wifi.slash"), QStringLiteral("network-offline-symbolic")},
        {QStringLiteral("arrow.right"), QStringLiteral("go-next-symbolic")},
        {QStringLiteral("arrow.up.right"), QStringLiteral("go-up-symbolic")},
        {QStringLiteral("arrow.down.right"), QStringLiteral("go-down-symbolic")},
        {QStringLiteral("plus"), QStringLiteral("list-add-symbolic")},
        {QStringLiteral("macwindow"), QStringLiteral("focus-windows-symbolic")},
        {QStringLiteral("mic.circle"), QStringLiteral("audio-input-microphone-symbolic")},
        {QStringLiteral("waveform.circle.fill"), QStringLiteral("media-record-symbolic")},
        {QStringLiteral("minus"), QStringLiteral("list-remove-symbolic")},
        {QStringLiteral("calendar.badge.plus"), QStringLiteral("x-office-calendar-symbolic")},
        {QStringLiteral("checkmark.square.fill"), QStringLiteral("checkbox-checked-symbolic")},
        {QStringLiteral("message"), QStringLiteral("chat-message-new-symbolic")},
        {QStringLiteral("note.text"), QStringLiteral("x-office-document-symbolic")},
        {QStringLiteral("questionmark.circle"), QStringLiteral("dialog-question-symbolic")},
        {QStringLiteral("square.and.arrow.up"), QStringLiteral("send-to-symbolic")},
        {QStringLiteral("laptopcomputer.and.iphone"), QStringLiteral("preferences-system-devices-symbolic")},
        {QStringLiteral("slider.horizontal.3"), QStringLiteral("preferences-system-symbolic")},
        {QStringLiteral("bell"), QStringLiteral("preferences-system-notifications-symbolic")},
        {QStringLiteral("antenna.radiowaves.left.and.right"), QStringLiteral("network-wireless-symbolic")},
        {QStringLiteral("accessibility"), QStringLiteral("preferences-desktop-accessibility-symbolic")},
        {QStringLiteral("hand.raised"), QStringLiteral("preferences-system-privacy-symbolic")},
        {QStringLiteral("chart.bar.xaxis"), QStringLiteral("x-office-spreadsheet-symbolic")},
        {QStringLiteral("chart.line.uptrend.xyaxis"), QStringLiteral("x-office-presentation-symbolic")},
        {QStringLiteral("calendar.badge.clock"), QStringLiteral("appointment-soon-symbolic")},
        {QStringLiteral("building.columns"), QStringLiteral("user-home-symbolic")},
        {QStringLiteral("desktopcomputer"), QStringLiteral("computer-symbolic")},
        {QStringLiteral("calendar"), QStringLiteral("x-office-calendar-symbolic")},
        {QStringLiteral("person.fill"), QStringLiteral("avatar-default-symbolic")},
        {QStringLiteral("square"), QStringLiteral("checkbox-symbolic")},
        {QStringLiteral("chart.bar"), QStringLiteral("x-office-spreadsheet-symbolic")},
        {QStringLiteral("tray"), QStringLiteral("mail-inbox-symbolic")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("emblem-ok-symbolic")},
        {QStringLiteral("exclamationmark.circle"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("hourglass"), QStringLiteral("content-loading-symbolic")},
        {QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("edit-find-symbolic")},
    };
    return table.value(symbol);
}

namespace {

// The theme's question symbol is a filled diamond, which reads as a replacement character at
// small sizes; a ring around a question mark reads as a question wherever it is drawn.
QPixmap questionMark(int pixelSize, const QColor& tint, qreal devicePixelRatio) {
    // A ratio of zero or less would leave no pixels to draw on, so it counts as 1.
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // The pixmap is sized in device pixels while the painter works in logical ones: size 12 at
    // ratio 2 gives 24 by 24 pixels, drawn on as 12 by 12.
    QPixmap result(QSize(pixelSize, pixelSize) * ratio);
    result.setDevicePixelRatio(ratio);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // A twelfth of the size, but at least 1: size 24 gives 2, while size 8 would give 0.67 and
    // gets 1.
    const qreal stroke = qMax<qreal>(1.0, pixelSize / 12.0);
    painter.setPen(QPen(tint, stroke));
    painter.setBrush(Qt::NoBrush);
    const QRectF box(0, 0, pixelSize, pixelSize);
    // The pen straddles the outline, so the ring sits half a stroke inside the box. At size 24
    // with stroke 2 the outline runs from 1 to 23 and its outer edge just meets the box.
    painter.drawEllipse(box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2));
    QFont font;
    font.setBold(true);
    // setPixelSize needs a positive value, hence the lower bound; 24 * 0.62 = 14.88 rounds to 15.
    font.setPixelSize(qMax(1, qRound(pixelSize * 0.62)));
    painter.setFont(font);
    painter.drawText(box, Qt::AlignCenter, QStringLiteral("?"));
    return result;
}

}  // namespace

QPixmap pixmap(const QString& symbol, int pixelSize, const QColor& tint, qreal devicePixelRatio) {
    // Tested before the lookup, so the table's entry for this symbol plays no part in drawing it.
    if (symbol == QLatin1String("questionmark.circle")) return questionMark(pixelSize, tint, devicePixelRatio);
    const QString name = themeName(symbol);
    if (name.isEmpty()) return {};
    const QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull()) return {};
    // The icon may come smaller than asked, so the size and ratio below are read from the source
    // and not from the arguments.
    QPixmap source = icon.pixmap(QSize(pixelSize, pixelSize), devicePixelRatio);
    if (source.isNull()) return {};
    // Theme symbols are drawn in dark grey; keep their shape, take our colour.
    QPixmap tinted(source.size());
    // With equal ratios the source lands pixel for pixel; otherwise it would be drawn scaled.
    tinted.setDevicePixelRatio(source.devicePixelRatio());
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    painter.drawPixmap(0, 0, source);
    // SourceIn keeps the alpha already on the pixmap and replaces the colour: a half-transparent
    // edge pixel becomes the tint at half strength, and an empty one stays empty. The icon must
    // therefore be drawn before this.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The rectangle counts device pixels, so at ratio 2 it reaches past the logical edge and is
    // clipped.
    painter.fillRect(tinted.rect(), tint);
    return tinted;
}

}  // namespace Symbols
