#pragma once

#include <QString>

#include <qcorotask.h>

#include <optional>

// The office suite that turns school documents into HTML for the page and the student's drafts
// into Word documents. Every conversion is a headless `soffice` child process of its own.
// Failures are SchoolDocError (converterUnavailable, conversionFailed) or a std::exception
// carrying the system's own description (file system, process launch, text decoding).
class LibreOffice {
public:
    // The converted file: `outDir` + the input's name without its last extension + "." + the
    // target's first non-empty ":"-piece ("docx:MS Word 2007 XML" → ".docx").
    [[nodiscard]] static QCoro::Task<QString> convert(QString input, QString target, QString outDir,
                                                      std::optional<QString> inFilter = std::nullopt);
    // A document as an HTML fragment for the page (a ".txt" file needs no suite).
    [[nodiscard]] static QCoro::Task<QString> toHTML(QString input);
    // The suite's executable, when one is installed.
    [[nodiscard]] static std::optional<QString> soffice();
};
