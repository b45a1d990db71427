#pragma once

#include "platform/WindowSystem.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Keeps the student's writing out of recognised screen text: interface lines go, and the
// longest run of consecutive prose lines stays.
class DocumentBody {
public:
    DocumentBody() = delete;

    // Limits which recognised lines count: normalised 0…1, origin at the lower-left corner.
    struct Region {
        double minX = 0;
        double maxX = 1;
        double minY = 0;
        double maxY = 1;
    };

    // Whether the application is a web browser (its window is cropped differently).
    [[nodiscard]] static bool isBrowser(const std::optional<platform::RunningApplication>& app);
    // True when the line is interface (tabs, menus, titles), not writing.
    [[nodiscard]] static bool isChromeLine(const QString& line);
    // Runs of two or more consecutive prose lines; all lines as one run when there is none.
    [[nodiscard]] static std::vector<QStringList> consecutiveProseRuns(const QStringList& lines);
    // The prose of a recognised text, lines joined by "\n".
    [[nodiscard]] static QString clean(const QString& text);

    // Lines as this system splits text: at every line feed, vertical tab, form feed, carriage
    // return, U+0085, U+2028 and U+2029; empty pieces kept.
    [[nodiscard]] static QStringList splitLines(const QString& text);
    // Maximal runs of characters that are not white space.
    [[nodiscard]] static QStringList words(const QString& line);
};
