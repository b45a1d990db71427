/*
 * Creates one fake service before the first test of the program and destroys it after the last, so
 * that tests share it through a single accessor.
 */
#include "StudyTestSupport.h"

namespace studytest {

namespace {

class StudyEnvironment : public ::testing::Environment {
public:
    void SetUp() override { service = std::make_unique<testsupport::FakeOrvantaService>(); }
    void TearDown() override { service.reset(); }
    static inline std::unique_ptr<testsupport::FakeOrvantaService> service;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new StudyEnvironment);

}  // namespace

// Valid while the tests run; before SetUp and after TearDown there is no service to refer to.
testsupport::FakeOrvantaService& sharedService() {
    return *StudyEnvironment::service;
}

}  // namespace studytest
