// Starts the engine once for a test binary and runs PHP on other threads.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "app_side.h"
#include "embed_layer.h"
#include "php_engine.h"

class EngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(test_engine_start(), 0); }
    void TearDown() override; // defined by each binary
};

// Runs 'code' in an engine context of its own thread; the future holds the output.
inline std::future<std::string> php_async(const std::string &code)
{
    return ferro::test::evalPhpOnOwnThread(code, "test"); // as php() of app_side
}

// A fresh element region (the type table is only emptied by a new region).
inline void fresh_region() { php("ferrovane_element_shutdown(); ferrovane_element_init();"); }

inline bool contains(const std::string &hay, const std::string &needle)
{
    return hay.find(needle) != std::string::npos;
}
