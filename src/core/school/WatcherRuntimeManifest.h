#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

// "runtime-manifest.json" in the app's "WatcherRuntime" resource folder: which runtime this
// build expects and the archives it is assembled from. Only read, never written to disk.
struct WatcherRuntimeManifest {
    struct Part {
        enum class Format { tgz, zip };

        QString name;
        std::vector<QString> urls;  // as written; each parses as a URL
        QString sha256;
        qint64 size = 0;
        Format format = Format::tgz;
        QString from;
        QString to;
        std::optional<std::vector<QString>> markers;

        [[nodiscard]] QJsonObject toJson() const;
        friend bool operator==(const Part&, const Part&) = default;
    };

    QString key;
    std::vector<Part> parts;

    // A valid manifest, or nothing for bad JSON, a wrong type, a missing key or a manifest
    // that fails `isValid()`.
    [[nodiscard]] static std::optional<WatcherRuntimeManifest> decode(const QByteArray& json);
    [[nodiscard]] bool isValid() const;
    [[nodiscard]] QJsonObject toJson() const;

    // A relative path that stays inside its folder: not empty, not absolute, no "." or ".."
    // piece; "." alone only when `allowRoot`.
    [[nodiscard]] static bool isSafeRelativePath(const QString& path, bool allowRoot);
    // A name that may become one file or folder name: the key's pattern, "." and ".." excluded.
    [[nodiscard]] static bool isSafeName(const QString& name);

    friend bool operator==(const WatcherRuntimeManifest&, const WatcherRuntimeManifest&) = default;
};
