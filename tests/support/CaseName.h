#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// Names table rows after their `name` member.
struct CaseName {
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
        return std::string(row.param.name);
    }
};

}  // namespace testsupport
