#pragma once
// One WhatsApp Web simulator for a whole test suite, reset before each test.
#include "sim_server.hpp"

#include <gtest/gtest.h>

namespace velmora::test {

class SimSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim_ = new wa_sim::WaSim();
        ASSERT_NE(sim_->start(), 0);
    }
    static void TearDownTestSuite() {
        delete sim_;
        sim_ = nullptr;
    }
    void SetUp() override { sim_->reset(); }

    static inline wa_sim::WaSim* sim_ = nullptr;
};

} // namespace velmora::test
