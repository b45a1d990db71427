#include "dispatch/SelfSignedIdentity.h"

#include "common/AtomicFile.h"
#include "common/Clock.h"
#include "common/LogCategories.h"
#include "common/OwnerOnly.h"
#include "common/StateFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <memory>


namespace platform {

namespace {

// A PEM key or certificate of ours is under a kilobyte; anything far larger is not ours.
constexpr qint64 maximumPemBytes = 64 * 1024;

template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

constexpr long validDays = 3650;

QByteArray bioBytes(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? QByteArray(data, static_cast<qsizetype>(size)) : QByteArray();
}

// PEM forms of a new key and its certificate; empty on any OpenSSL failure.
std::pair<QByteArray, QByteArray> makePair(const QString& commonName) {
    Key key(EVP_EC_gen("P-256"));
    if (!key) return {};
    Certificate cert(X509_new());
    if (!cert) return {};
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) return {};
    serial[0] &= 0x7f;  // a positive serial number
    BIGNUM* serialNumber = BN_bin2bn(serial, sizeof serial, nullptr);
    ASN1_INTEGER* asn1Serial = serialNumber ? BN_to_ASN1_INTEGER(serialNumber, nullptr) : nullptr;
    BN_free(serialNumber);
    if (!asn1Serial) return {};
    const bool serialSet = X509_set_serialNumber(cert.get(), asn1Serial) == 1;
    ASN1_INTEGER_free(asn1Serial);
    if (!serialSet || X509_set_version(cert.get(), 2) != 1) return {};
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60L * 60);  // a skewed phone clock still agrees
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), validDays * 24 * 60 * 60);
    X509_NAME* name = X509_get_subject_name(cert.get());
    const QByteArray cn = commonName.toUtf8().left(64);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(cn.constData()),
                               static_cast<int>(cn.size()), -1, 0);
    if (X509_set_issuer_name(cert.get(), name) != 1 || X509_set_pubkey(cert.get(), key.get()) != 1) return {};
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) return {};

    Bio keyOut(BIO_new(BIO_s_mem()));
    Bio certOut(BIO_new(BIO_s_mem()));
    if (!keyOut || !certOut) return {};
    if (PEM_write_bio_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    if (PEM_write_bio_X509(certOut.get(), cert.get()) != 1) return {};
    return {bioBytes(keyOut.get()), bioBytes(certOut.get())};
}

// Whether the private key belongs to the certificate's public key.
bool belongTogether(const QByteArray& keyPem, const QByteArray& certPem) {
    Bio keyIn(BIO_new_mem_buf(keyPem.constData(), static_cast<int>(keyPem.size())));
    Bio certIn(BIO_new_mem_buf(certPem.constData(), static_cast<int>(certPem.size())));
    if (!keyIn || !certIn) return false;
    Key key(PEM_read_bio_PrivateKey(keyIn.get(), nullptr, nullptr, nullptr));
    Certificate cert(PEM_read_bio_X509(certIn.get(), nullptr, nullptr, nullptr));
    return key && cert && X509_check_private_key(cert.get(), key.get()) == 1;
}

std::optional<SelfSignedIdentity> read(const QString& folder, bool ownFolder) {
    const QString keyPath = folder + QStringLiteral("/key.pem");
    const QString certPath = folder + QStringLiteral("/certificate.pem");
    const std::optional<QByteArray> keyRead =
        common::StateFile::read(keyPath, maximumPemBytes, common::lcDispatch()).content();
    if (!keyRead) return std::nullopt;
    const std::optional<QByteArray> certRead =
        common::StateFile::read(certPath, maximumPemBytes, common::lcDispatch()).content();
    if (!certRead) return std::nullopt;
    const QByteArray& keyPem = *keyRead;
    const QByteArray& certPem = *certRead;
    SelfSignedIdentity identity{QSslCertificate(certPem, QSsl::Pem), QSslKey(keyPem, QSsl::Ec, QSsl::Pem)};
    if (identity.certificate.isNull() || identity.key.isNull()) return std::nullopt;
    // A key of another certificate fails every handshake without a word: made anew instead.
    if (!belongTogether(keyPem, certPem)) return std::nullopt;
    // Renewed a month before it runs out, so a phone never meets an expired one.
    if (identity.certificate.expiryDate() < common::Clock::now().addDays(30)) return std::nullopt;
    // Older builds left the certificate readable by others. In a folder that is a link, the files
    // are someone else's.
    if (ownFolder) {
        for (const QString& path : {keyPath, certPath}) (void)common::OwnerOnly::file(path, maximumPemBytes);
    }
    return identity;
}

}  // namespace

std::optional<SelfSignedIdentity> SelfSignedIdentity::loadOrCreate(const QString& folder,
                                                                   const QString& commonName) {
    if (!QDir().mkpath(folder)) return std::nullopt;
    const bool ownFolder = common::OwnerOnly::folder(folder);
    if (auto stored = read(folder, ownFolder)) return stored;
    const auto [keyPem, certPem] = makePair(commonName);
    if (keyPem.isEmpty() || certPem.isEmpty()) return std::nullopt;
    // Both files are complete on the disk before either takes its place, so a failed write leaves
    // the old pair as it was, and neither staged file outlives a failure; a stop between the two
    // renames is caught at the next start.
    common::AtomicFile key(folder + QStringLiteral("/key.pem"), common::AtomicFile::privateFile);
    common::AtomicFile certificate(folder + QStringLiteral("/certificate.pem"), common::AtomicFile::privateFile);
    if (!key.open() || !key.write(keyPem) || !key.finish() || !certificate.open() ||
        !certificate.write(certPem) || !certificate.finish() || !key.commit() || !certificate.commit())
        return std::nullopt;
    return read(folder, ownFolder);
}

}  // namespace platform
