#pragma once

#include "platform/ServiceAdvertiser.h"

#include <QList>

namespace dispatchtest {

// Records what the service asks of the network.
class FakeAdvertiser final : public platform::ServiceAdvertiser {
public:
    void start(const platform::ServiceAdvertisement& advertisement) override { starts.append(advertisement); }
    void stop() override { ++stops; }

    QList<platform::ServiceAdvertisement> starts;
    int stops = 0;
};

}  // namespace dispatchtest
