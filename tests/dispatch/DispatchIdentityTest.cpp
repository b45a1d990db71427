// What Dispatch Mode keeps on disk and what the panel's error card says when the link cannot
// start: the settings file with the pairing code and the TLS identity are the owner's alone, a
// key that is not its certificate's is made anew, and each failure names itself.
#include "FakeAdvertiser.h"
#include "OddFiles.h"
#include "TestHome.h"
#include "TestPhone.h"
#include "Wait.h"
#include "common/UserDefaults.h"
#include "dispatch/DispatchModeService.h"
#include "dispatch/DispatchTransport.h"
#include "dispatch/SelfSignedIdentity.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTcpServer>

#include <functional>
#include <vector>

#include <sys/stat.h>

namespace {

using testsupport::waitUntil;

constexpr QFileDevice::Permissions ownerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;

QString folder(const QString& name) {
    return testsupport::testHome() + QStringLiteral("/") + name;
}

mode_t modeOf(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : mode_t(-1);
}

class DispatchIdentity : public ::testing::Test {
protected:
    void SetUp() override { testsupport::resetUserDefaults(); }

    std::unique_ptr<DispatchModeService> makeService(const QString& identityFolder) {
        DispatchModeService::Collaborators c;
        c.advertiser = &m_advertiser;
        c.identityFolder = identityFolder;
        return std::make_unique<DispatchModeService>(c);
    }

    dispatchtest::FakeAdvertiser m_advertiser;
};

TEST_F(DispatchIdentity, TheSettingsFileWithThePairingCodeIsTheOwnersAlone) {
    // An older build left it readable by everyone, with a code in it.
    const QString path = common::UserDefaults::filePath();
    common::UserDefaults::set(QStringLiteral("dispatchPairingCode"), QStringLiteral("123456"));
    QFile::setPermissions(path, ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther);

    auto dispatch = makeService(folder(QStringLiteral("identity")));
    EXPECT_EQ(QFile::permissions(path), ownerOnly);
    // Every later write of the file keeps it so.
    dispatch->regeneratePairingCode();
    common::UserDefaults::set(QStringLiteral("anotherKey"), true);
    EXPECT_EQ(common::UserDefaults::string(QStringLiteral("dispatchPairingCode")), dispatch->pairingCode());
    EXPECT_EQ(QFile::permissions(path), ownerOnly);

    // A first launch writes the code into a file that is private from the start.
    QFile::remove(path);
    auto fresh = makeService(folder(QStringLiteral("identity")));
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_EQ(QFile::permissions(path), ownerOnly);
}

// Making the files private never reaches through a link, nor a file the app refuses to read.
TEST_F(DispatchIdentity, NoModeIsChangedThroughALinkNorOnARefusedFile) {
    const QString path = common::UserDefaults::filePath();
    testsupport::Fifo fifo;
    ASSERT_TRUE(fifo.made());
    const QString elsewhere = folder(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    const QString large = elsewhere + QStringLiteral("/large.ini");
    const QString plain = elsewhere + QStringLiteral("/plain.ini");
    const QByteArray plainContent("[General]\ndispatchPairingCode=654321\n");
    struct Row {
        const char* name;
        QString target;  // whose mode must stay
        std::function<bool()> make;
    };
    const std::vector<Row> rows{
        {"link to a FIFO", fifo.path(), [&] { return testsupport::makeLink(path, fifo.path()); }},
        {"link to a 50 MB file", large,
         [&] { return testsupport::makeSparse(large, 50 << 20) && testsupport::makeLink(path, large); }},
        {"50 MB file", path, [&] { return testsupport::makeSparse(path, 50 << 20); }},
        {"link to a plain file", plain,
         [&] {
             QFile file(plain);
             return file.open(QIODevice::WriteOnly) && file.write(plainContent) == plainContent.size() &&
                    testsupport::makeLink(path, plain);
         }},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(row.make()) << row.name;
        ASSERT_EQ(::chmod(QFile::encodeName(row.target).constData(), 0644), 0) << row.name;
        {
            auto dispatch = makeService(folder(QStringLiteral("identity")));
            dispatch->start();
        }
        EXPECT_EQ(modeOf(row.target), mode_t(0644)) << row.name;
        testsupport::oddfiles::clear(path);
    }
    // The link's own file is read, and left as it was.
    QFile kept(plain);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), plainContent);
    EXPECT_TRUE(QFileInfo(large).size() == 50 << 20);

    // The identity: its folder and its files as links to others'.
    const QString others = folder(QStringLiteral("others-identity"));
    ASSERT_TRUE(platform::SelfSignedIdentity::loadOrCreate(others, QStringLiteral("Orvanta Dispatch")));
    const QString linked = folder(QStringLiteral("linked-identity"));
    QDir().mkpath(linked);
    for (const char* file : {"/key.pem", "/certificate.pem"}) {
        ASSERT_EQ(::chmod(QFile::encodeName(others + QLatin1String(file)).constData(), 0644), 0);
        ASSERT_TRUE(testsupport::makeLink(linked + QLatin1String(file), others + QLatin1String(file)));
    }
    const QString folderLink = folder(QStringLiteral("identity-link"));
    ASSERT_TRUE(testsupport::makeLink(folderLink, others));
    ASSERT_EQ(::chmod(QFile::encodeName(others).constData(), 0755), 0);
    for (const QString& identity : {linked, folderLink}) {
        auto dispatch = makeService(identity);
        dispatch->start();
    }
    EXPECT_EQ(modeOf(others), mode_t(0755));
    for (const char* file : {"/key.pem", "/certificate.pem"})
        EXPECT_EQ(modeOf(others + QLatin1String(file)), mode_t(0644)) << file;
}

TEST_F(DispatchIdentity, TheKeyAndCertificateAreTheOwnersAloneAndAMismatchedPairIsRenewed) {
    const QString mine = folder(QStringLiteral("mine"));
    const QString other = folder(QStringLiteral("other"));
    const auto first = platform::SelfSignedIdentity::loadOrCreate(mine, QStringLiteral("Orvanta Dispatch"));
    ASSERT_TRUE(first.has_value());
    for (const char* file : {"/key.pem", "/certificate.pem"})
        EXPECT_EQ(QFile::permissions(mine + QLatin1String(file)), ownerOnly) << file;
    EXPECT_TRUE(QDir(mine).entryList({QStringLiteral("*.new")}, QDir::Files | QDir::Hidden).isEmpty());

    // A key of another certificate, as a write that failed half-way used to leave it.
    ASSERT_TRUE(platform::SelfSignedIdentity::loadOrCreate(other, QStringLiteral("Orvanta Dispatch")));
    QFile::remove(mine + QStringLiteral("/key.pem"));
    ASSERT_TRUE(QFile::copy(other + QStringLiteral("/key.pem"), mine + QStringLiteral("/key.pem")));

    // At start the pair is made anew, and phones get through.
    platform::DispatchTransport transport(mine);
    ASSERT_TRUE(transport.listen());
    dispatchtest::TestPhone phone;
    ASSERT_TRUE(phone.connectTo(transport.port()));
    EXPECT_NE(phone.serverCertificate(), first->certificate);
    QFile stored(mine + QStringLiteral("/certificate.pem"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(phone.serverCertificate(), QSslCertificate(stored.readAll()));
}

TEST_F(DispatchIdentity, AnIdentityThatCannotTakeItsPlaceLeavesNoStagedFilesBehind) {
    const QString identity = folder(QStringLiteral("blocked-identity"));
    const auto old = platform::SelfSignedIdentity::loadOrCreate(identity, QStringLiteral("Orvanta Dispatch"));
    ASSERT_TRUE(old.has_value());
    QFile certificate(identity + QStringLiteral("/certificate.pem"));
    ASSERT_TRUE(certificate.open(QIODevice::ReadOnly));
    const QByteArray oldCertificate = certificate.readAll();
    certificate.close();
    // A folder where the key goes: the new pair cannot replace the old one.
    ASSERT_TRUE(QFile::remove(identity + QStringLiteral("/key.pem")));
    ASSERT_TRUE(QDir().mkpath(identity + QStringLiteral("/key.pem/inside")));

    EXPECT_FALSE(platform::SelfSignedIdentity::loadOrCreate(identity, QStringLiteral("Orvanta Dispatch")));
    EXPECT_EQ(QDir(identity).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                       QDir::Name),
              (QStringList{"certificate.pem", "key.pem"}));
    ASSERT_TRUE(certificate.open(QIODevice::ReadOnly));
    EXPECT_EQ(certificate.readAll(), oldCertificate);
}

TEST_F(DispatchIdentity, APortInUseAndAnUnwritableIdentityFolderSayWhatFailed) {
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::Any));
    platform::DispatchTransport transport(folder(QStringLiteral("identity")));
    EXPECT_FALSE(transport.listen(occupant.serverPort()));
    EXPECT_EQ(transport.failure(), platform::DispatchTransport::Failure::port);

    // The folder cannot be made: a file stands where it would go.
    QFile blocker(folder(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString unwritable = folder(QStringLiteral("blocker/identity"));
    platform::DispatchTransport nowhere(unwritable);
    EXPECT_FALSE(nowhere.listen());
    EXPECT_EQ(nowhere.failure(), platform::DispatchTransport::Failure::identity);

    auto dispatch = makeService(unwritable);
    dispatch->start();
    ASSERT_TRUE(dispatch->advertiserError().has_value());
    EXPECT_EQ(*dispatch->advertiserError(),
              QStringLiteral("Couldn't prepare the secure connection for phones: this computer's certificate "
                             "could not be made or read in %1. Check that this folder can be written, then "
                             "open this window again.")
                  .arg(unwritable));
    // Nothing was announced that phones could not reach.
    EXPECT_TRUE(m_advertiser.starts.isEmpty());
}

}  // namespace
