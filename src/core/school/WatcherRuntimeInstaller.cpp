#include "school/WatcherRuntimeInstaller.h"

#include <cmath>

QVariantMap WatcherRuntimeState::bridgePayload() const {
    switch (kind) {
        case Kind::bundled:
        case Kind::ready:
            return {{QStringLiteral("state"), QStringLiteral("ready")}};
        case Kind::installing:
            return {{QStringLiteral("state"), QStringLiteral("installing")}};
        case Kind::unavailable:
            return {{QStringLiteral("state"), QStringLiteral("unavailable")}};
        case Kind::failed:
            return {{QStringLiteral("state"), QStringLiteral("failed")},
                    {QStringLiteral("message"), message}};
        case Kind::downloading:
            return {{QStringLiteral("state"), QStringLiteral("downloading")},
                    {QStringLiteral("progress"), std::round(fraction * 100) / 100}};
    }
    return {};
}

WatcherRuntimeInstaller& WatcherRuntimeInstaller::shared() {
    static auto* installer = new WatcherRuntimeInstaller();
    return *installer;
}

// No runtime ships with this build and no install source is known, so the state stays unavailable.
void WatcherRuntimeInstaller::ensureInstalled() {}
