#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace platform {

// One secret, found by the two attributes "service" and "account".
struct SecretKey {
    QString service;
    QString account;
};

struct SecretResult {
    enum class Status {
        ok,
        notFound,
        locked,       // the keyring (or the item) is locked; we never unlock it
        unavailable,  // no Secret Service, or no default keyring
        failed,
    };
    Status status = Status::failed;
    QByteArray secret;  // with ok, from lookup
    QString message;    // the service's own text for anything but ok

    [[nodiscard]] bool isOk() const { return status == Status::ok; }
};

// The user's keyring. Calls are synchronous, may come from any thread, and never show a
// prompt: where the keyring would have to ask the user, they fail.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    [[nodiscard]] virtual SecretResult lookup(const SecretKey& key) = 0;
    // Replaces the secret of an existing item; notFound when there is none.
    [[nodiscard]] virtual SecretResult update(const SecretKey& key, const QByteArray& secret) = 0;
    [[nodiscard]] virtual SecretResult add(const SecretKey& key, const QString& label,
                                           const QByteArray& secret) = 0;
    [[nodiscard]] virtual SecretResult remove(const SecretKey& key) = 0;
};

// The Secret Service over D-Bus through libsecret.
[[nodiscard]] std::unique_ptr<SecretStore> makeLibsecretStore();

}  // namespace platform
