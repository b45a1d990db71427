// A self-signed certificate and its key for a test server on a loopback address.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace testsupport {

struct TestCredentials {
    std::shared_ptr<X509> certificate;
    std::shared_ptr<EVP_PKEY> key;
    // The certificate, PEM-encoded.
    [[nodiscard]] QByteArray certificatePem() const;
};

// Fresh credentials for `address`, localhost and `otherNames` (host names), valid for a day. The subject differs at each call:
// TLS looks trust anchors up by subject, so two with one subject would leave all but the first
// untrusted.
TestCredentials makeTestCredentials(const QString& address, const QByteArray& organizationPrefix,
                                    const QStringList& otherNames = {});

}  // namespace testsupport
