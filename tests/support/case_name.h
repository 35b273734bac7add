// Names the tests of a parameterised suite after their cases, so that ctest lists
// "Group/Suite.Test/CaseName" instead of the bytes of the case: the case's `name` field,
// letters, digits and underscores only, unique in its table.
//   INSTANTIATE_TEST_SUITE_P(Group, Suite, ::testing::ValuesIn(kCases), CaseName());
#pragma once

#include <gtest/gtest.h>

#include <string>

struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};
