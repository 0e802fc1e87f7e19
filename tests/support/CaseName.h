#pragma once
// Names parameterised test cases after the `name` field of their case.
#include <gtest/gtest.h>

#include <string>

struct CaseName {
    template <class T>
    std::string operator()(const testing::TestParamInfo<T>& info) const {
        return info.param.name;
    }
};
