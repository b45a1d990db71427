#pragma once

#include "common/HtmlReaderProcess.h"

#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <chrono>
#include <optional>

// The office suite that turns school documents into HTML for the page and the student's drafts
// into Word documents. Every conversion is a headless `soffice` child process of its own, with a
// profile folder of its own, so conversions running at once never meet. Failures are
// SchoolDocError (converterUnavailable, conversionFailed) or a std::exception carrying the
// system's own description (file system, process launch, text decoding).
//
// A document must never make the suite reach the network: a linked image or object would tell
// its author when and where it was opened, and could make requests into the student's network.
// So each run has a network namespace of its own (see Settings::ownNetwork); its profile sends
// every request of the suite to a closed local port and blocks linked content; and every input
// the suite reads as HTML (a draft, or an imported file that holds HTML whatever its name) is
// handed over as a copy without anything the suite would fetch, in UTF-8 that nothing in it
// can make the suite read otherwise.
class LibreOffice {
public:
    // The largest document converted: the largest the store imports. A draft the suite made from
    // the page's HTML (at most 5 MB) is far smaller. The document must be a plain file: the suite
    // is never started on a FIFO or a device, which it would wait on or read without end.
    static constexpr qint64 maximumInputBytes = 26'214'400;

    // The converted file: `outDir` + the input's name without its last extension + "." + the
    // target's first non-empty ":"-piece ("docx:MS Word 2007 XML" → ".docx").
    [[nodiscard]] static QCoro::Task<QString> convert(QString input, QString target, QString outDir,
                                                      std::optional<QString> inFilter = std::nullopt);
    // A document as an HTML fragment for the page (a ".txt" file needs no suite). Converted
    // documents come back rebuilt from allow-listed elements and attributes, without images.
    [[nodiscard]] static QCoro::Task<QString> toHTML(QString input);
    // Removes the folders of runs of the app that ended before their conversions did (a suite's
    // profile and spool can take a gigabyte), and their suites' single-instance sockets; a
    // running instance keeps its own. Blocking.
    static void removeLeftovers();
    // Where the suite makes its single-instance socket for a profile folder (the folder above it
    // must exist): outside the run's folders, in the system's temporary folder, named after the
    // profile. A run the suite does not end itself (killed, or at its memory limit) leaves it.
    [[nodiscard]] static QStringList singleInstanceSockets(const QString& profile);
    // The suite's executable, when one is installed.
    [[nodiscard]] static std::optional<QString> soffice();

    // Where the suite is looked for and how long one run may take: one setting for the whole
    // app, read when a call starts.
    struct Settings {
        // The executables tried in order; the first executable file wins. Without a list:
        // `soffice` on PATH, then /usr/bin/soffice, then /usr/lib/libreoffice/program/soffice.
        std::optional<QStringList> executables;
        // A run still going by then is stopped and the conversion fails.
        std::chrono::milliseconds timeout = std::chrono::seconds(180);
        // Between the terminate request to the suite's processes and their kill.
        std::chrono::milliseconds killGrace = std::chrono::seconds(5);
        // The resident memory of one run's processes together. A run past it is killed and
        // the conversion fails: the test documents take about 210 MiB, a zip bomb grows
        // without end.
        qint64 memoryLimit = qint64(1024) * 1024 * 1024;
        // Each run in a network namespace of its own wherever the system allows one. Off
        // only in tests, to show that the run's profile and the draft's stripped copy keep a
        // document off the network by themselves.
        bool ownNetwork = true;
        // The limits under which untrusted HTML is read: a draft's copy for the suite, and the
        // suite's HTML for the page.
        common::HtmlReaderProcess::Limits htmlReaders;
    };
    [[nodiscard]] static Settings settings();

    // Replaces the settings until it goes out of scope (tests).
    class ScopedSettings {
    public:
        explicit ScopedSettings(Settings settings);
        ~ScopedSettings();
        ScopedSettings(const ScopedSettings&) = delete;
        ScopedSettings& operator=(const ScopedSettings&) = delete;

    private:
        Settings m_previous;
    };
};
