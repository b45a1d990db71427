#include "appcore/KeyStore.h"

#include "appcore/AppSandbox.h"
#include "appcore/BuiltIn.h"
#include "appcore/ServiceBaseURL.h"
#include "common/LogCategories.h"
#include "common/Text.h"
#include "common/UserDefaults.h"
#include "platform/SecretStore.h"
#include "platform/Services.h"

#include <QCoreApplication>
#include <QDir>
#include <QDebug>
#include <QFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QUrl>

#include <mutex>

namespace {

platform::SecretKey sessionKey() {
    // The desktop keyring has no access groups (AppSandbox::keychainAccessGroup), so the
    // item is found by its service and account alone.
    return {QString::fromLatin1(KeyStore::service), QString::fromLatin1(KeyStore::account)};
}

bool isLoopbackHost(const QString& host) {
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") ||
           host == QLatin1String("::1");
}

std::once_flag migrationFlag;

// The keyring's token as this process last saw it; `known` false until the first read. Every
// save, removal and invalidation moves `generation` on, so a keyring read that one of them
// overtook is never stored over what it wrote.
struct TokenCache {
    std::mutex mutex;
    bool known = false;
    std::optional<QString> token;
    quint64 generation = 0;
};

TokenCache& tokenCache() {
    static TokenCache cache;
    return cache;
}

// Writes of the keyring item, one at a time, with the copy in memory following each.
std::mutex& keyringWrites() {
    static std::mutex mutex;
    return mutex;
}

void remember(std::optional<QString> token) {
    TokenCache& cache = tokenCache();
    const std::lock_guard lock(cache.mutex);
    cache.known = true;
    cache.token = std::move(token);
    ++cache.generation;
}

void announceChange() {
    emit KeyStore::notifier().sessionTokenChanged();
}

}  // namespace

KeyStoreError::KeyStoreError(QString message)
    : m_message(std::move(message)), m_what(description().toStdString()) {}

QString KeyStoreError::description() const {
    return QStringLiteral("Couldn't save sign-in session (") + m_message + QStringLiteral(").");
}

void KeyStore::migrateOnce() {
    std::call_once(migrationFlag, &KeyStore::deleteLegacyAppSupportFile);
}

std::optional<QString> KeyStore::placeholderToken() {
    const QString base = ServiceBaseURL::resolved();
    const QUrl baseUrl(base);
    const QString host = baseUrl.host();
    if (baseUrl.isValid() && !host.isEmpty() &&
        host.toLower().endsWith(QLatin1String(BuiltIn::previewHostSuffix))) {
        return QString::fromLatin1(BuiltIn::previewPlaceholderToken);
    }
    // Only a service on this computer: a host merely containing "localhost" is another machine.
    if (common::UserDefaults::boolean(QString::fromLatin1(skipLoginForDevKey)) &&
        isLoopbackHost(host.toLower())) {
        return QString::fromLatin1(BuiltIn::developerPlaceholderToken);
    }
    return std::nullopt;
}

std::optional<QString> KeyStore::readKeyring() {
    // A signed-out session stays signed out: its item goes before anything could read it.
    if (isRemovalPending()) {
        // Under the write turn: a save that just replaced the item must not lose it here.
        const std::lock_guard writing(keyringWrites());
        if (isRemovalPending()) {
            removeItem();
            return std::nullopt;
        }
    }
    const platform::SecretResult result = platform::Services::instance().secretStore().lookup(sessionKey());
    if (!result.isOk()) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(result.secret);
    if (decoder.hasError()) return std::nullopt;
    const QString token = common::trimmed(decoded);
    if (!isAcceptableToken(token) || token == QLatin1String(BuiltIn::developerPlaceholderToken))
        return std::nullopt;
    return token;
}

std::optional<QString> KeyStore::loadSessionToken() {
    migrateOnce();
    if (std::optional<QString> placeholder = placeholderToken()) return placeholder;
    return readThrough(false);
}

std::optional<QString> KeyStore::sessionToken() {
    migrateOnce();
    if (std::optional<QString> placeholder = placeholderToken()) return placeholder;
    return readThrough(true);
}

std::optional<QString> KeyStore::readThrough(bool cachedCopyWillDo) {
    TokenCache& cache = tokenCache();
    for (;;) {
        quint64 generation = 0;
        {
            const std::lock_guard lock(cache.mutex);
            if (cachedCopyWillDo && cache.known) return cache.token;
            generation = cache.generation;
        }
        std::optional<QString> token = readKeyring();
        const std::lock_guard lock(cache.mutex);
        if (cache.generation == generation) {
            cache.known = true;
            cache.token = token;
            return token;
        }
        // A save or removal finished meanwhile: what it wrote is newer than this read.
        if (cache.known) return cache.token;
        // Invalidated meanwhile: the keyring may have changed after this read began.
    }
}

void KeyStore::invalidateSessionToken() {
    {
        TokenCache& cache = tokenCache();
        const std::lock_guard lock(cache.mutex);
        cache.known = false;
        cache.token.reset();
        ++cache.generation;
    }
    announceChange();
}

KeyStoreNotifier& KeyStore::notifier() {
    static KeyStoreNotifier* instance = [] {
        auto* created = new KeyStoreNotifier;
        if (QCoreApplication* app = QCoreApplication::instance()) created->moveToThread(app->thread());
        return created;
    }();
    return *instance;
}

void KeyStore::saveSessionToken(const QString& token) {
    const QString trimmed = common::trimmed(token);
    // An empty token must never overwrite a stored session.
    if (trimmed.isEmpty()) return;
    if (!isAcceptableToken(trimmed))
        throw KeyStoreError(QStringLiteral("the token holds characters no token has"));
    const QByteArray data = trimmed.toUtf8();

    {
        const std::lock_guard writing(keyringWrites());
        platform::SecretStore& store = platform::Services::instance().secretStore();
        platform::SecretResult result = store.update(sessionKey(), data);
        if (!result.isOk() && result.status == platform::SecretResult::Status::notFound)
            result = store.add(sessionKey(), QStringLiteral("Orvanta sign-in session"), data);
        if (!result.isOk()) throw KeyStoreError(result.message);
        // The new session took the place of any item a sign-out could not remove.
        if (isRemovalPending()) common::UserDefaults::remove(QString::fromLatin1(removalPendingKey));
        remember(trimmed);
    }
    announceChange();
}

bool KeyStore::isAcceptableToken(const QString& trimmedToken) {
    if (trimmedToken.isEmpty() || !trimmedToken.isValidUtf16()) return false;
    for (const QChar c : trimmedToken) {
        if (c.category() == QChar::Other_Control) return false;
    }
    return true;
}

bool KeyStore::deleteSessionToken() {
    bool removed = false;
    {
        const std::lock_guard writing(keyringWrites());
        removed = removeItem();
        remember(std::nullopt);
    }
    announceChange();
    return removed;
}

bool KeyStore::isRemovalPending() {
    return common::UserDefaults::boolean(QString::fromLatin1(removalPendingKey));
}

bool KeyStore::removeItem() {
    const platform::SecretResult result = platform::Services::instance().secretStore().remove(sessionKey());
    const QString key = QString::fromLatin1(removalPendingKey);
    if (result.isOk() || result.status == platform::SecretResult::Status::notFound) {
        if (common::UserDefaults::contains(key)) common::UserDefaults::remove(key);
        return true;
    }
    if (!common::UserDefaults::boolean(key)) {
        qCWarning(common::lcApp).noquote() << "the signed-out session could not be removed from the keyring ("
                                           << result.message << "); it is removed once the keyring opens";
        common::UserDefaults::set(key, true);
    }
    return false;
}

void KeyStore::deleteLegacyAppSupportFile() {
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataFolder.isEmpty()) return;
    const QString path = dataFolder + QStringLiteral("/Orvanta/api-keys.json");
    if (QFile::exists(path)) QFile::remove(path);
}
