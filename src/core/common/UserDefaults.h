#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace common {

// The app's user defaults: one INI file (organisation "Orvanta", application
// "TutorlensOverlay") under the user's configuration folder, in the format QSettings wrote it.
// Every read opens the file afresh, so it sees what another process wrote a moment ago, and any
// thread may call it. Every change replaces the file whole (the owner's alone) in one rename,
// with no lock file beside it; a change that cannot be saved is logged once per reason.
// The INI format keeps no types: a Boolean is stored as the word true or false. A file there
// that is no plain file, or far too large, reads as empty and is never written.
class UserDefaults {
public:
    [[nodiscard]] static QString filePath();
    // Makes a file that an older version left readable by others the owner's alone, when it is
    // a plain file the reads accept (never through a link).
    static void keepPrivate();

    // The stored value, or an invalid variant when the key is absent.
    [[nodiscard]] static QVariant object(const QString& key);
    [[nodiscard]] static bool contains(const QString& key);
    // The stored text; numbers and Booleans read as their text. Absent: nothing.
    [[nodiscard]] static std::optional<QString> string(const QString& key);
    // The stored value when it is a Boolean literal ("true" or "false"); anything else: nothing.
    [[nodiscard]] static std::optional<bool> storedBoolean(const QString& key);
    // Lenient Boolean reading of whatever is stored: true, yes and non-zero numbers are true;
    // absent and anything else are false.
    [[nodiscard]] static bool boolean(const QString& key);

    static void set(const QString& key, const QVariant& value);
    static void remove(const QString& key);
};

}  // namespace common
