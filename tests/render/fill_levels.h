// Runs a suite of fill tests at every level of the fill family: everything
// on, the SIMD converters off, and the general path alone. Each TEST_P of a
// suite made with QUOLL_AT_EVERY_LEVEL runs three times.
#pragma once

#include "quoll_test.h"

#include "levels.h"

class FillLevels : public testing::TestWithParam<const char *> {
protected:
    void SetUp() override { quoll::levels() = quoll::levels_from(GetParam()); }
    void TearDown() override { quoll::levels() = saved_; }

private:
    quoll::Levels saved_ = quoll::levels();
};

// The values of QUOLL_DISABLE the levels are run with, named for the report.
#define QUOLL_AT_EVERY_LEVEL(Suite)                                                              \
    INSTANTIATE_TEST_SUITE_P(Levels, Suite, testing::Values("", "simd", "fast"),                  \
                             [](const testing::TestParamInfo<const char *> &i) {                  \
                                 const std::string v = i.param;                                   \
                                 return v.empty() ? std::string("all") : "without_" + v;          \
                             })
