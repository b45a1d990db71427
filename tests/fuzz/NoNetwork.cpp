// The page code linked into the targets also holds its fetches and names the key store; no
// target ever calls them.
#include "appcore/KeyStore.h"
#include "service/ToolsAPI.h"

QCoro::Task<QByteArray> ToolsAPI::request(QString, QByteArray, std::optional<QByteArray>, bool,
                                          std::optional<QString>) {
    __builtin_trap();
}

// The failure text names the key store's error; no target reaches the key store itself.
QString KeyStoreError::description() const {
    __builtin_trap();
}
