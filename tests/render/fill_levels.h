// Runs a suite of fill tests at every level of the fill family: everything
// on, the SIMD converters off, and the general path alone. Each TEST_P of a
// suite made with QUOLL_AT_EVERY_LEVEL runs three times.
#pragma once

#include "quoll_test.h"

#include "render/job.h"

class FillLevels : public testing::TestWithParam<const char *> {
protected:
    void SetUp() override { quoll::render::levels() = quoll::render::levels_from(GetParam()); }
    void TearDown() override { quoll::render::levels() = saved_; }

private:
    quoll::render::Levels saved_ = quoll::render::levels();
};

// The values of QUOLL_DISABLE the levels are run with, named for the report.
#define QUOLL_AT_EVERY_LEVEL(Suite)                                                              \
    INSTANTIATE_TEST_SUITE_P(Levels, Suite, testing::Values("", "simd", "fast"),                  \
                             [](const testing::TestParamInfo<const char *> &i) {                  \
                                 const std::string v = i.param;                                   \
                                 return v.empty() ? std::string("all") : "without_" + v;          \
                             })
