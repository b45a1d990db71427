#pragma once

#include "overlay/UsageStore.h"

#include <memory>

// The class names this one its friend; declared beside the tests, not inside any of their files,
// so that a file compiled in a batch (in a namespace of its own) still names the same class.
struct UsageStoreTestAccess {
    static std::unique_ptr<UsageStore> make(UsageStore::Clock clock) {
        return std::unique_ptr<UsageStore>(new UsageStore(std::move(clock)));
    }
};
