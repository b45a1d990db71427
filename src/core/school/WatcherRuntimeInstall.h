#pragma once

#include "school/WatcherRuntimeManifest.h"

#include <QString>

#include <qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <string>

// A failure of a runtime install; `description()` is the text the page shows.
class WatcherRuntimeInstallError : public std::exception {
public:
    enum class Kind {
        badResponse,
        sizeMismatch,
        checksumMismatch,
        extractFailed,
        notEnoughSpace,
        invalidLayout,
        system
    };

    static WatcherRuntimeInstallError badResponse(int status);
    static WatcherRuntimeInstallError sizeMismatch(QString partName);
    static WatcherRuntimeInstallError checksumMismatch(QString partName);
    static WatcherRuntimeInstallError extractFailed(QString partName);
    static WatcherRuntimeInstallError notEnoughSpace();
    static WatcherRuntimeInstallError invalidLayout();
    // A file-system, network or process failure, with the system's own description.
    static WatcherRuntimeInstallError system(QString description);

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] int status() const { return m_status; }
    [[nodiscard]] const QString& detail() const { return m_detail; }  // the part name, or the system text
    [[nodiscard]] QString description() const;
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

    friend bool operator==(const WatcherRuntimeInstallError& a, const WatcherRuntimeInstallError& b) {
        return a.m_kind == b.m_kind && a.m_status == b.m_status && a.m_detail == b.m_detail;
    }

private:
    WatcherRuntimeInstallError(Kind kind, int status, QString detail);
    Kind m_kind;
    int m_status = 0;
    QString m_detail;
    std::string m_what;
};

// Builds the runtime that a manifest describes inside `base`: every part downloaded from its
// mirrors in turn, accepted only with the declared size and SHA-256, unpacked with tar (tgz)
// or bsdtar (zip), placed, and the whole moved into "<base>/<key>" once it is a usable
// runtime. A usable runtime is never removed by a failure, and the ".partial-" staging folder
// never stays behind. Runs on the calling thread's event loop without blocking it.
class WatcherRuntimeInstall {
public:
    struct Options {
        // A download that receives nothing for this long fails.
        std::chrono::milliseconds idleTimeout{60000};
        // A mirror that sends less than `minimumRate` bytes a second on average over a window of
        // this length (windows follow each other from the answer's start) gives way to the next
        // one. The browser part is ~110 MB, so there is no overall deadline: a slow line that
        // keeps up the rate finishes.
        std::chrono::milliseconds rateWindow{60000};
        qint64 minimumRate = 4096;
    };
    // (fraction 0…1, installing); the fraction never falls within one call.
    using Progress = std::function<void(double fraction, bool installing)>;

    // The final folder; throws WatcherRuntimeInstallError.
    [[nodiscard]] static QCoro::Task<QString> install(WatcherRuntimeManifest manifest, QString base,
                                                      Progress progress, Options options);
    // The SHA-256 of a file, read in 4 MiB chunks, as lower-case hex; nothing when unreadable.
    [[nodiscard]] static std::optional<QString> sha256Hex(const QString& path);
};
