#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <optional>

namespace platform {

// This install's own TLS identity: a P-256 key and a self-signed certificate for it, kept as
// "key.pem" and "certificate.pem" (both 0600) in a private folder (0700). Made once, on first use.
struct SelfSignedIdentity {
    QSslCertificate certificate;
    QSslKey key;

    // Loads the pair from `folder`, or makes and stores a new one when none is there or the stored
    // one cannot be read, has expired or its key is not the certificate's. Nothing when the folder
    // or the files cannot be written.
    [[nodiscard]] static std::optional<SelfSignedIdentity> loadOrCreate(const QString& folder,
                                                                        const QString& commonName);
};

}  // namespace platform
