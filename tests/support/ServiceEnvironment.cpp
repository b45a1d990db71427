/*
 * Starts one fake service before the program's first test and destroys it after the last, through
 * a global GoogleTest environment; sharedService() may be called only between those two points.
 */
#include "ServiceTest.h"

namespace servicetest {

namespace {

class ServiceEnvironment : public ::testing::Environment {
public:
    void SetUp() override { service = std::make_unique<testsupport::FakeOrvantaService>(); }
    void TearDown() override { service.reset(); }
    static inline std::unique_ptr<testsupport::FakeOrvantaService> service;
};

// GoogleTest owns the registered environment and deletes it.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ServiceEnvironment);

}  // namespace

testsupport::FakeOrvantaService& sharedService() {
    return *ServiceEnvironment::service;
}

}  // namespace servicetest
