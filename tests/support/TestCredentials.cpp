/*
 * Builds an EC key and a certificate signed with that same key, all in memory through OpenSSL. The
 * fields and extensions are set first and the signature comes last, because it covers everything
 * before it. The results sit in shared pointers with OpenSSL's own free functions as deleters, so
 * copies of the credentials share one key and one certificate. A key, extension or signature that
 * cannot be made throws std::runtime_error.
 */
#include "TestCredentials.h"

#include <QRandomGenerator>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace testsupport {

namespace {

void addExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is passed as issuer and as subject because it signs itself.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension) throw std::runtime_error("cannot make certificate extension");
    // X509_add_ext stores a copy, so the extension made here still has to be freed.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

}  // namespace

QByteArray TestCredentials::certificatePem() const {
    BIO* memory = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(memory, certificate.get());
    char* data = nullptr;
    const long length = BIO_get_mem_data(memory, &data);
    // The data belongs to the BIO, so it is copied before BIO_free.
    QByteArray pem(data, static_cast<qsizetype>(length));
    BIO_free(memory);
    return pem;
}

TestCredentials makeTestCredentials(const QString& address, const QByteArray& organizationPrefix,
                                    const QStringList& otherNames) {
    TestCredentials credentials;
    credentials.key.reset(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!credentials.key) throw std::runtime_error("cannot make a key");
    X509* certificate = X509_new();
    credentials.certificate.reset(certificate, X509_free);
    // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate),
                     static_cast<long>(QRandomGenerator::global()->bounded(1, 0x7fffffff)));
    // Valid from an hour ago, so a slightly differing clock does not find it not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, credentials.key.get());
    X509_NAME* name = X509_get_subject_name(certificate);
    const QByteArray host = address.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(host.constData()),
                               -1, -1, 0);
    const QByteArray organization =
        organizationPrefix + ' ' + QByteArray::number(QRandomGenerator::global()->generate64());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(organization.constData()), -1, -1, 0);
    // The name is copied, so both of its entries must be in place by now.
    X509_set_issuer_name(certificate, name);
    addExtension(certificate, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate, NID_key_usage, "critical,digitalSignature,keyCertSign");
    addExtension(certificate, NID_ext_key_usage, "serverAuth");
    QString names = QStringLiteral("IP:%1,DNS:localhost").arg(address);
    for (const QString& other : otherNames) names += QStringLiteral(",DNS:") + other;
    addExtension(certificate, NID_subject_alt_name, names.toStdString().c_str());
    if (X509_sign(certificate, credentials.key.get(), EVP_sha256()) == 0) throw std::runtime_error("cannot sign");
    return credentials;
}

}  // namespace testsupport
