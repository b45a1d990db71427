#include "ServiceTestSupport.h"

// The dashboard tests talk to one fake service for the whole run, as the service tests do.
namespace servicetest {

namespace {

class DashboardEnvironment : public ::testing::Environment {
public:
    void SetUp() override { service = std::make_unique<testsupport::FakeOrvantaService>(); }
    void TearDown() override { service.reset(); }
    static inline std::unique_ptr<testsupport::FakeOrvantaService> service;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new DashboardEnvironment);

}  // namespace

testsupport::FakeOrvantaService& sharedService() {
    return *DashboardEnvironment::service;
}

}  // namespace servicetest
