// One native harness per test binary: booted before the binary's first test
// and ended after its last, so the app boots once. A binary that must set
// the process up first (its own fonts, bridge functions) passes a function
// that runs before the boot.
//
//   const auto *g_env = ::testing::AddGlobalTestEnvironment(new test::NativeHarnessEnvironment);
//   using test::harness;
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include "native_harness.h"

namespace ferro::test {

inline NativeHarness *&sharedNativeHarness()
{
    static NativeHarness *harness = nullptr;
    return harness;
}

inline NativeHarness &harness() { return *sharedNativeHarness(); }

class NativeHarnessEnvironment : public ::testing::Environment {
public:
    explicit NativeHarnessEnvironment(std::function<void()> prepare = {}) : prepare_(std::move(prepare)) {}

    void SetUp() override
    {
        if (prepare_) {
            prepare_();
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
        }
        sharedNativeHarness() = new NativeHarness;
        std::string error;
        ASSERT_TRUE(sharedNativeHarness()->start(&error)) << error;
        ASSERT_STREQ(std::getenv("GSK_RENDERER"), "cairo") << "the pixel checks are the cairo renderer's";
    }

    void TearDown() override
    {
        delete sharedNativeHarness();
        sharedNativeHarness() = nullptr;
    }

private:
    std::function<void()> prepare_;
};

} // namespace ferro::test
