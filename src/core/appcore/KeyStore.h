#pragma once

#include "common/PageFacingError.h"

#include <QObject>
#include <QString>

#include <exception>
#include <optional>
#include <string>

class KeyStoreError : public common::PageFacingError {
public:
    explicit KeyStoreError(QString message);
    // "Couldn't save sign-in session (<message>)."
    [[nodiscard]] QString description() const;
    [[nodiscard]] QString pageText() const override { return description(); }
    [[nodiscard]] const QString& message() const { return m_message; }
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_message;
    std::string m_what;
};

// Tells the app that the session token changed: saved, removed, or found stale.
class KeyStoreNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void sessionTokenChanged();
};

// The signed-in session token in one keyring item (service "com.orvanta.TutorlensOverlay",
// account "orvanta-session"). Synchronous, callable from any thread, and it never asks the
// user anything: a missing or locked keyring reads as no session.
class KeyStore {
public:
    static constexpr const char* service = "com.orvanta.TutorlensOverlay";
    static constexpr const char* account = "orvanta-session";
    static constexpr const char* skipLoginForDevKey = "skipLoginForDev";
    // Set while a signed-out session's item is still in the keyring (it was locked at sign-out).
    static constexpr const char* removalPendingKey = "sessionRemovalPending";

    // The current session token, or nothing.
    [[nodiscard]] static std::optional<QString> loadSessionToken();
    // Stores the trimmed token in place; an empty one is ignored. Throws KeyStoreError, also
    // for a token that is not acceptable.
    static void saveSessionToken(const QString& token);
    // A trimmed token the store would keep: not empty, valid Unicode, no control characters
    // (a line break in it would become a header of its own in every request).
    [[nodiscard]] static bool isAcceptableToken(const QString& trimmedToken);
    // Removes the item (sign-out). The session ends in memory whatever the keyring answers;
    // false when the item could not be removed (a locked keyring, say). Then the removal is
    // remembered and finished by the first read once the keyring opens (this run or a later
    // one): until then every read answers no session, so an unlock never signs back in.
    static bool deleteSessionToken();
    // Whether a removal is still waiting for the keyring.
    [[nodiscard]] static bool isRemovalPending();

    // The token without a keyring round trip: the last one read from or written to the keyring
    // in this process (the first call reads it). The placeholders of loadSessionToken() apply.
    [[nodiscard]] static std::optional<QString> sessionToken();
    // Forgets the copy in memory, so the next sessionToken() reads the keyring again; for a
    // change made outside this store (the web view's session cookie, another program).
    static void invalidateSessionToken();
    // Emits sessionTokenChanged() after every save, removal and invalidation; lives on the
    // thread of the application object, and may be connected to from any thread.
    [[nodiscard]] static KeyStoreNotifier& notifier();
    // Removes the key file that older builds left in the data folder, at most once per run.
    static void migrateOnce();

private:
    static void deleteLegacyAppSupportFile();
    [[nodiscard]] static std::optional<QString> placeholderToken();
    [[nodiscard]] static std::optional<QString> readKeyring();
    // Reads the keyring and keeps the answer in memory unless a save, removal or invalidation
    // overtook the read; then the newer state answers. With `cachedCopyWillDo`, a copy in
    // memory answers without a read.
    [[nodiscard]] static std::optional<QString> readThrough(bool cachedCopyWillDo);
    // Removes the item; true when it is gone. Records or clears the pending removal.
    static bool removeItem();
};
