#include "FakeSecretStore.h"
#include "appcore/BuiltIn.h"
#include "appcore/KeyStore.h"
#include "common/UserDefaults.h"
#include "platform/Services.h"
#include "service/NativeAPIClient.h"

#include "CaseName.h"
#include "ServiceTest.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <thread>

namespace {

using testsupport::FakeSecretStore;

const platform::SecretKey sessionKey{QStringLiteral("com.orvanta.TutorlensOverlay"),
                                     QStringLiteral("orvanta-session")};

QString secretToolLookup() {
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("lookup"), QStringLiteral("service"), sessionKey.service,
                QStringLiteral("account"), sessionKey.account});
    EXPECT_TRUE(tool.waitForFinished(60000)) << "secret-tool did not end";
    return QString::fromUtf8(tool.readAllStandardOutput());
}

int runSecretTool(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), arguments);
    tool.write(input);
    tool.closeWriteChannel();
    EXPECT_TRUE(tool.waitForFinished(60000)) << "secret-tool did not end";
    return tool.exitCode();
}

// Against a private, unlocked gnome-keyring (see support/with-keyring).
class KeyStoreWithKeyring : public ::testing::Test {
protected:
    void SetUp() override { KeyStore::deleteSessionToken(); }
    void TearDown() override { KeyStore::deleteSessionToken(); }
};

TEST_F(KeyStoreWithKeyring, SavesTrimmedUpdatesInPlaceAndIsVisibleToSecretTool) {
    EXPECT_EQ(KeyStore::loadSessionToken(), std::nullopt);

    KeyStore::saveSessionToken(QStringLiteral("  first-token\n"));
    EXPECT_EQ(KeyStore::loadSessionToken(), QStringLiteral("first-token"));
    EXPECT_EQ(secretToolLookup(), QStringLiteral("first-token"));

    KeyStore::saveSessionToken(QStringLiteral("second-token"));
    EXPECT_EQ(KeyStore::loadSessionToken(), QStringLiteral("second-token"));
    QProcess search;
    search.start(QStringLiteral("secret-tool"), {QStringLiteral("search"), QStringLiteral("--all"),
                                                 QStringLiteral("service"), sessionKey.service});
    ASSERT_TRUE(search.waitForFinished(60000));
    const QString listing = QString::fromUtf8(search.readAllStandardOutput() + search.readAllStandardError());
    EXPECT_EQ(listing.count(QStringLiteral("secret = ")), 1) << listing.toStdString();  // updated, not added
    EXPECT_TRUE(listing.contains(QStringLiteral("attribute.account = orvanta-session")))
        << listing.toStdString();
}

TEST_F(KeyStoreWithKeyring, EmptyTokensNeverTouchTheStoredOne) {
    KeyStore::saveSessionToken(QStringLiteral("kept-token"));
    EXPECT_NO_THROW(KeyStore::saveSessionToken(QString()));
    EXPECT_NO_THROW(KeyStore::saveSessionToken(QStringLiteral(" \n\t ")));
    EXPECT_EQ(KeyStore::loadSessionToken(), QStringLiteral("kept-token"));
}

TEST_F(KeyStoreWithKeyring, StoredBlankOrDeveloperPlaceholderReadsAsNoSession) {
    for (const QByteArray& stored : {QByteArray("   \n"), QByteArray(BuiltIn::developerPlaceholderToken)}) {
        ASSERT_EQ(
            runSecretTool({QStringLiteral("store"), QStringLiteral("--label=test"), QStringLiteral("service"),
                           sessionKey.service, QStringLiteral("account"), sessionKey.account},
                          stored),
            0);
        EXPECT_EQ(KeyStore::loadSessionToken(), std::nullopt) << stored.toStdString();
    }
    // A token written by another tool with white space around it reads bare.
    ASSERT_EQ(
        runSecretTool({QStringLiteral("store"), QStringLiteral("--label=test"), QStringLiteral("service"),
                       sessionKey.service, QStringLiteral("account"), sessionKey.account},
                      " spaced-token\n"),
        0);
    EXPECT_EQ(KeyStore::loadSessionToken(), QStringLiteral("spaced-token"));
}

TEST_F(KeyStoreWithKeyring, ReadsFromManyThreadsAtOnce) {
    KeyStore::saveSessionToken(QStringLiteral("shared-token"));
    std::vector<std::thread> threads;
    std::atomic<int> matches{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            if (KeyStore::loadSessionToken() == QStringLiteral("shared-token")) ++matches;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(matches.load(), 8);
}

// Locks the private keyring, as the desktop does after a while.
void lockKeyring() {
    QProcess lock;
    lock.start(QStringLiteral("dbus-send"),
               {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                QStringLiteral("--dest=org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                QStringLiteral("array:objpath:/org/freedesktop/secrets/collection/login")});
    ASSERT_TRUE(lock.waitForFinished(60000));
    ASSERT_EQ(lock.exitCode(), 0) << lock.readAllStandardError().toStdString();
}

// Records the calls on the private session bus that would unlock a collection or show a
// password prompt, from the moment it is made.
class UnlockWatch {
public:
    UnlockWatch() {
        m_monitor.start(QStringLiteral("dbus-monitor"),
                        {QStringLiteral("--session"), QStringLiteral("type=method_call,member=Unlock"),
                         QStringLiteral("type=method_call,interface=org.freedesktop.Secret.Prompt"),
                         QStringLiteral("type=method_call,interface=org.freedesktop.DBus.Peer,member=Ping")});
        // The bus tells a monitor its name is gone once it watches.
        m_ready = testsupport::waitUntil([&] {
            m_output += m_monitor.readAllStandardOutput();
            return m_output.contains("member=NameLost");
        });
    }
    ~UnlockWatch() {
        m_monitor.kill();
        m_monitor.waitForFinished(60000);
    }
    [[nodiscard]] bool isReady() const { return m_ready; }
    // The calls this process made so far, one line each. The bus delivers one sender's calls
    // in order, so once the monitor shows a ping sent now, it has shown every call before it.
    [[nodiscard]] QStringList calls() {
        QDBusMessage ping =
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/"),
                                           QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
        (void)QDBusConnection::sessionBus().call(ping);
        const bool seen = testsupport::waitUntil([&] {
            m_output += m_monitor.readAllStandardOutput();
            return m_output.contains("member=Ping");
        });
        QStringList found;
        if (!seen) found << QStringLiteral("(the monitor never showed the ping)");
        for (const QByteArray& line : m_output.split('\n')) {
            if (line.startsWith("method call") && !line.contains("member=Ping")) found << QString::fromUtf8(line);
        }
        return found;
    }

private:
    QProcess m_monitor;
    QByteArray m_output;
    bool m_ready = false;
};

// Whether the private keyring's login collection is locked, as the service says.
bool loginCollectionLocked() {
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets/collection/login"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    return reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
}

// A locked keyring must neither prompt nor be unlocked: it reads as signed out and a save fails.
TEST(KeyStoreLockedKeyring, ReadsAsNoSessionAndFailsToSave) {
    KeyStore::saveSessionToken(QStringLiteral("locked-away"));
    lockKeyring();
    if (::testing::Test::HasFatalFailure()) return;
    UnlockWatch watch;
    ASSERT_TRUE(watch.isReady()) << "dbus-monitor did not start watching";
    EXPECT_EQ(KeyStore::loadSessionToken(), std::nullopt);
    try {
        KeyStore::saveSessionToken(QStringLiteral("new-token"));
        FAIL() << "saving into a locked keyring succeeded";
    } catch (const KeyStoreError& error) {
        EXPECT_TRUE(error.description().startsWith(QStringLiteral("Couldn't save sign-in session (")))
            << error.what();
        EXPECT_TRUE(error.description().endsWith(QStringLiteral(").")));
    }
    // Neither an unlock nor a prompt was asked for (either would wait for a person at a desktop),
    // and the collection is still locked.
    EXPECT_EQ(watch.calls(), QStringList());
    EXPECT_TRUE(loginCollectionLocked());
}

// Unlocks the private keyring with its password, as the student would at the desktop's prompt.
void unlockKeyring() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage open = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"));
    open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage opened = bus.call(open);
    ASSERT_EQ(opened.type(), QDBusMessage::ReplyMessage) << opened.errorMessage().toStdString();
    const auto session = opened.arguments().at(1).value<QDBusObjectPath>();
    QDBusArgument password;
    password.beginStructure();
    password << session << QByteArray() << QByteArray("pw") << QStringLiteral("text/plain");
    password.endStructure();
    QDBusMessage unlock = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
        QStringLiteral("UnlockWithMasterPassword"));
    unlock << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login")))
           << QVariant::fromValue(password);
    const QDBusMessage unlocked = bus.call(unlock);
    ASSERT_EQ(unlocked.type(), QDBusMessage::ReplyMessage) << unlocked.errorMessage().toStdString();
}

// Signing out while the keyring is locked: the logout still names the session (the key store
// holds it in memory), and the item the keyring would not give up is gone at the first start
// after an unlock, which finds the app signed out.
TEST(KeyStoreLockedKeyring, SignOutTellsTheServiceAndTheItemGoesAtTheNextStartAfterAnUnlock) {
    testsupport::FakeOrvantaService& service = servicetest::sharedService();
    service.clearRequests();
    service.trustInQtDefaultConfiguration();
    service.becomeBaseUrl();
    service.on("POST", QStringLiteral("/api/auth/logout"), testsupport::ScriptedReply::json(200, "{}"));
    unlockKeyring();
    KeyStore::saveSessionToken(QStringLiteral("locked-session"));
    lockKeyring();

    // The shell's order: the logout, then the local removal.
    testsupport::await(NativeAPIClient::signOut());
    const auto logouts = service.requests("POST", QStringLiteral("/api/auth/logout"));
    ASSERT_EQ(logouts.size(), 1u);
    EXPECT_EQ(logouts[0].header("cookie"), QByteArray("ov_session=locked-session"));
    EXPECT_FALSE(KeyStore::deleteSessionToken());
    EXPECT_TRUE(KeyStore::isRemovalPending());
    EXPECT_EQ(KeyStore::sessionToken(), std::nullopt);

    unlockKeyring();
    // The keyring gave the item up to no one yet: the next start removes it.
    EXPECT_EQ(secretToolLookup(), QStringLiteral("locked-session"));
    QProcess restart;
    restart.start(QCoreApplication::applicationDirPath() + QStringLiteral("/session_probe"), QStringList());
    ASSERT_TRUE(restart.waitForFinished(60000));
    EXPECT_EQ(restart.readAllStandardOutput().trimmed(), QByteArray("signed out"));
    EXPECT_FALSE(KeyStore::isRemovalPending());
    EXPECT_EQ(secretToolLookup(), QString()) << "the signed-out session is still in the keyring";
    common::UserDefaults::remove(QStringLiteral("ShellBaseURLOverride"));
}

// No Secret Service at all (the test runs with a session bus address that leads nowhere).
TEST(KeyStoreWithoutKeyring, ReadsAsNoSessionAndSaveThrows) {
    EXPECT_EQ(KeyStore::loadSessionToken(), std::nullopt);
    EXPECT_THROW(KeyStore::saveSessionToken(QStringLiteral("token")), KeyStoreError);
}

// Each of these runs in a process of its own: the clean-up happens once per run.
TEST(KeyStoreLegacyFile, IsRemovedOncePerRunAndNothingElseIsTouched) {
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Orvanta");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString legacy = folder + QStringLiteral("/api-keys.json");
    const QString neighbour = folder + QStringLiteral("/keep.json");
    for (const QString& path : {legacy, neighbour}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{}");
    }
    platform::Services::instance().setSecretStore(std::make_unique<FakeSecretStore>());

    KeyStore::migrateOnce();
    EXPECT_FALSE(QFile::exists(legacy));
    EXPECT_TRUE(QFile::exists(neighbour));

    QFile again(legacy);
    ASSERT_TRUE(again.open(QIODevice::WriteOnly));
    again.close();
    (void)KeyStore::loadSessionToken();
    KeyStore::migrateOnce();
    EXPECT_TRUE(QFile::exists(legacy));
    platform::Services::instance().setSecretStore(nullptr);
}

struct PlaceholderCase {
    const char* name;
    const char* baseUrl;  // nullptr: the built-in service
    bool skipLoginForDev;
    const char* expected;  // nullptr: what the keyring holds
};

// The key store over an in-memory keyring holding "stored-token", with nothing in memory yet.
class KeyStoreOverFakeKeyring : public ::testing::Test {
protected:
    void SetUp() override {
        auto store = std::make_unique<FakeSecretStore>();
        m_store = store.get();
        m_store->put(sessionKey, "stored-token");
        platform::Services::instance().setSecretStore(std::move(store));
        KeyStore::invalidateSessionToken();
    }
    void TearDown() override {
        platform::Services::instance().setSecretStore(nullptr);
        common::UserDefaults::remove(QStringLiteral("ShellBaseURLOverride"));
        common::UserDefaults::remove(QStringLiteral("skipLoginForDev"));
        common::UserDefaults::remove(QString::fromLatin1(KeyStore::removalPendingKey));
    }
    FakeSecretStore* m_store = nullptr;
};

class KeyStorePlaceholders : public KeyStoreOverFakeKeyring,
                             public ::testing::WithParamInterface<PlaceholderCase> {};

TEST_P(KeyStorePlaceholders, AnswerOnlyForPreviewAndLocalServices) {
    const PlaceholderCase& c = GetParam();
    if (c.baseUrl)
        common::UserDefaults::set(QStringLiteral("ShellBaseURLOverride"), QString::fromLatin1(c.baseUrl));
    common::UserDefaults::set(QStringLiteral("skipLoginForDev"), c.skipLoginForDev);
    const QString expected = c.expected ? QString::fromLatin1(c.expected) : QStringLiteral("stored-token");
    EXPECT_EQ(KeyStore::loadSessionToken(), expected);
    EXPECT_EQ(m_store->lookups, c.expected ? 0 : 1);  // placeholders never read the keyring
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyStorePlaceholders,
    ::testing::Values(
        PlaceholderCase{"builtIn", nullptr, false, nullptr},
        PlaceholderCase{"builtInWithDevSwitch", nullptr, true, nullptr},
        PlaceholderCase{"previewHost", "https://pr-12.orvanta-preview.app", false,
                        BuiltIn::previewPlaceholderToken},
        PlaceholderCase{"previewHostCapitals", "https://PR-12.Orvanta-Preview.APP/", false,
                        BuiltIn::previewPlaceholderToken},
        PlaceholderCase{"localhost", "https://localhost:3000", true, BuiltIn::developerPlaceholderToken},
        PlaceholderCase{"loopbackV4", "https://127.0.0.1:8443", true, BuiltIn::developerPlaceholderToken},
        PlaceholderCase{"loopbackV6", "https://[::1]:8443", true, BuiltIn::developerPlaceholderToken},
        PlaceholderCase{"localhostSwitchOff", "https://localhost:3000", false, nullptr},
        PlaceholderCase{"hostContainingLocalhost", "https://localhost.attacker.example", true, nullptr},
        PlaceholderCase{"pathContainingLoopback", "https://attacker.example/127.0.0.1", true, nullptr},
        PlaceholderCase{"subdomainOfLoopbackName", "https://127.0.0.1.attacker.example", true, nullptr}),
    testsupport::CaseName());

// The copy in memory follows every write of this store and is read from the keyring once; a
// change made elsewhere is seen after an invalidation.
TEST_F(KeyStorePlaceholders, TheTokenInMemoryFollowsSavesRemovalsAndInvalidations) {
    int changes = 0;
    const QMetaObject::Connection counting = QObject::connect(
        &KeyStore::notifier(), &KeyStoreNotifier::sessionTokenChanged, [&changes] { ++changes; });

    EXPECT_EQ(KeyStore::sessionToken(), QStringLiteral("stored-token"));
    EXPECT_EQ(KeyStore::sessionToken(), QStringLiteral("stored-token"));
    EXPECT_EQ(m_store->lookups, 1);

    KeyStore::saveSessionToken(QStringLiteral(" saved-token\n"));
    EXPECT_EQ(KeyStore::sessionToken(), QStringLiteral("saved-token"));
    EXPECT_EQ(m_store->lookups, 1);
    EXPECT_EQ(changes, 1);

    m_store->put(sessionKey, "changed-elsewhere");
    EXPECT_EQ(KeyStore::sessionToken(), QStringLiteral("saved-token"));
    KeyStore::invalidateSessionToken();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(KeyStore::sessionToken(), QStringLiteral("changed-elsewhere"));
    EXPECT_EQ(m_store->lookups, 2);

    EXPECT_TRUE(KeyStore::deleteSessionToken());
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(KeyStore::sessionToken(), std::nullopt);
    EXPECT_EQ(m_store->lookups, 2);

    // A save the keyring refuses leaves the copy as it was.
    m_store->forcedStatus = FakeSecretStore::Status::locked;
    EXPECT_THROW(KeyStore::saveSessionToken(QStringLiteral("refused-token")), KeyStoreError);
    EXPECT_EQ(KeyStore::sessionToken(), std::nullopt);
    EXPECT_EQ(changes, 3);
    QObject::disconnect(counting);
}

// A removal the keyring refuses is remembered: no read answers the old session, the first read
// the keyring allows removes it, and a new sign-in's save takes its place.
TEST_F(KeyStorePlaceholders, ARefusedRemovalIsFinishedBeforeAnyReadAndANewSaveReplacesIt) {
    m_store->forcedRemoveStatus = FakeSecretStore::Status::locked;
    EXPECT_FALSE(KeyStore::deleteSessionToken());
    EXPECT_TRUE(KeyStore::isRemovalPending());
    KeyStore::invalidateSessionToken();
    EXPECT_EQ(KeyStore::loadSessionToken(), std::nullopt);
    EXPECT_EQ(KeyStore::sessionToken(), std::nullopt);
    EXPECT_EQ(m_store->lookup(sessionKey).secret, QByteArray("stored-token"));  // still there

    m_store->forcedRemoveStatus.reset();  // the keyring opens
    EXPECT_EQ(KeyStore::loadSessionToken(), std::nullopt);
    EXPECT_FALSE(KeyStore::isRemovalPending());
    EXPECT_FALSE(m_store->lookup(sessionKey).isOk());

    m_store->put(sessionKey, "stale");
    m_store->forcedRemoveStatus = FakeSecretStore::Status::locked;
    EXPECT_FALSE(KeyStore::deleteSessionToken());
    KeyStore::saveSessionToken(QStringLiteral("new-session"));
    EXPECT_FALSE(KeyStore::isRemovalPending());
    KeyStore::invalidateSessionToken();
    EXPECT_EQ(KeyStore::loadSessionToken(), QStringLiteral("new-session"));
}

TEST_F(KeyStorePlaceholders, SavingOnAPreviewDeploymentStillWritesTheKeyring) {
    common::UserDefaults::set(QStringLiteral("ShellBaseURLOverride"),
                              QStringLiteral("https://x.orvanta-preview.app"));
    KeyStore::saveSessionToken(QStringLiteral("real-token"));
    EXPECT_EQ(m_store->lookup(sessionKey).secret, QByteArray("real-token"));
}

// A token with a line break would become a header of its own in every request; bytes that
// are not UTF-8 would go out with U+FFFD in them.
TEST_F(KeyStorePlaceholders, TokensWithControlCharactersOrBadBytesAreNeitherSavedNorRead) {
    const QList<QByteArray> controls{
        QByteArray("bad\r\nX-Injected: yes"), QByteArray("bad\ntoken"),   QByteArray("bad\rtoken"),
        QByteArray("bad\0token", 9),          QByteArray("bad\x7ftoken"), QByteArray("bad\xc2\x85token")};
    const QList<QByteArray> notUtf8{QByteArray("bad\xfftoken"), QByteArray("bad\xc3token"),
                                    QByteArray("\xed\xa0\x80surrogate"), QByteArray("\xc0\xaf")};
    for (const QByteArray& bytes : controls + notUtf8) {
        m_store->put(sessionKey, bytes);
        EXPECT_EQ(KeyStore::loadSessionToken(), std::nullopt) << bytes.toHex().toStdString();
    }
    m_store->put(sessionKey, "stored-token");
    for (const QByteArray& bytes : controls) {
        EXPECT_THROW(KeyStore::saveSessionToken(QString::fromUtf8(bytes)), KeyStoreError)
            << bytes.toHex().toStdString();
    }
    // A lone surrogate cannot be written as UTF-8 at all.
    EXPECT_THROW(KeyStore::saveSessionToken(QString(QChar(0xd800)) + QStringLiteral("x")), KeyStoreError);
    EXPECT_EQ(m_store->lookup(sessionKey).secret, QByteArray("stored-token"));

    // Line breaks and tabs at the ends are trimmed away before the check; other text is kept.
    KeyStore::saveSessionToken(QStringLiteral("\t two words \r\n"));
    EXPECT_EQ(KeyStore::loadSessionToken(), QStringLiteral("two words"));
    m_store->put(sessionKey, "caf\xc3\xa9-token\n");
    EXPECT_EQ(KeyStore::loadSessionToken(), QStringLiteral("caf\u00e9-token"));
}

// What the UI thread does while a worker's keyring read is held.
enum class Meanwhile { signOut, signOutAndSignIn, signIn, changeElsewhereAndInvalidate };

struct OvertakenReadCase {
    const char* name;
    bool freshRead;  // loadSessionToken(), else sessionToken()
    Meanwhile meanwhile;
    const char* expected;  // nullptr: no session
};

class KeyStoreOvertakenRead : public KeyStoreOverFakeKeyring,
                              public ::testing::WithParamInterface<OvertakenReadCase> {};

// A read that began before a sign-out, a sign-in or a change made elsewhere never puts the
// token it found back in memory: the checks and the page clients see what the UI thread did.
TEST_P(KeyStoreOvertakenRead, NeverBringsBackWhatTheUIThreadReplaced) {
    const OvertakenReadCase& c = GetParam();
    m_store->holdNextLookup();
    std::optional<QString> answered;
    std::thread worker(
        [&] { answered = c.freshRead ? KeyStore::loadSessionToken() : KeyStore::sessionToken(); });
    const bool held = m_store->waitForHeldLookup();
    if (held) {
        // The worker has read "stored-token" and waits to hand it back.
        switch (c.meanwhile) {
            case Meanwhile::signOut:
                KeyStore::deleteSessionToken();
                break;
            case Meanwhile::signOutAndSignIn:
                KeyStore::deleteSessionToken();
                KeyStore::saveSessionToken(QStringLiteral("new-session"));
                break;
            case Meanwhile::signIn:
                KeyStore::saveSessionToken(QStringLiteral("new-session"));
                break;
            case Meanwhile::changeElsewhereAndInvalidate:
                m_store->put(sessionKey, "changed-elsewhere");
                KeyStore::invalidateSessionToken();
                break;
        }
    }
    m_store->releaseLookup();
    worker.join();
    ASSERT_TRUE(held) << "the worker's read never reached the keyring";

    const std::optional<QString> expected =
        c.expected ? std::optional<QString>(QString::fromLatin1(c.expected)) : std::nullopt;
    EXPECT_EQ(answered, expected);
    const int lookups = m_store->lookups;
    EXPECT_EQ(KeyStore::sessionToken(), expected);
    EXPECT_EQ(m_store->lookups, lookups) << "the copy in memory was not kept";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyStoreOvertakenRead,
    ::testing::Values(OvertakenReadCase{"signOutDuringACachedRead", false, Meanwhile::signOut, nullptr},
                      OvertakenReadCase{"signOutDuringAFreshRead", true, Meanwhile::signOut, nullptr},
                      OvertakenReadCase{"signOutAndSignInDuringACachedRead", false,
                                        Meanwhile::signOutAndSignIn, "new-session"},
                      OvertakenReadCase{"signOutAndSignInDuringAFreshRead", true, Meanwhile::signOutAndSignIn,
                                        "new-session"},
                      OvertakenReadCase{"signInDuringACachedRead", false, Meanwhile::signIn, "new-session"},
                      OvertakenReadCase{"changeElsewhereDuringACachedRead", false,
                                        Meanwhile::changeElsewhereAndInvalidate, "changed-elsewhere"}),
    testsupport::CaseName());

}  // namespace
