#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace testsupport {

// A screenshot of an online word processor, painted: browser tabs and address bar, menu and
// tool bars, an outline panel on the left, a coloured comments panel on the right, and a page
// with an essay in the middle.
struct DocumentScreenshot {
    QImage image;
    QString essay;  // the essay's lines exactly as painted, joined by "\n"
};

[[nodiscard]] DocumentScreenshot renderDocumentScreenshot(QSize size = QSize(1920, 1080), bool dark = false);

// Edit distance over characters divided by the length of `expected`.
[[nodiscard]] double characterErrorRate(const QString& recognised, const QString& expected);

}  // namespace testsupport
