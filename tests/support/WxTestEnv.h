// Test helper: initialises the toolkit once for the whole test program, for
// tests that start wxThreads or use the toolkit's mutexes and semaphores.
#pragma once

#include <gtest/gtest.h>

#include <wx/init.h>

namespace wx_test_env {

class WxEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(wxInitialize()); }
    void TearDown() override { wxUninitialize(); }
};

inline const auto* const registered = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

} // namespace wx_test_env
