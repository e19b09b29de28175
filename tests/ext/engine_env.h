// Starts the engine once for a test binary and runs PHP on other threads.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "app_side.h"
#include "embed_layer.h"

extern "C" int test_engine_start(void);
extern "C" void test_engine_stop(void);

class EngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(test_engine_start(), 0); }
    void TearDown() override;  // defined by each binary
};

// Runs 'code' in an engine context of its own thread; the future holds the output.
inline std::future<std::string> php_async(const std::string &code)
{
    return std::async(std::launch::async, [code] {
        if (worker_embed_init() != 0) return std::string("<no context>");
        std::string out = php(code);
        worker_embed_shutdown();
        return out;
    });
}

// A fresh element region (the type table is only emptied by a new region).
inline void fresh_region()
{
    php("ferrovane_element_shutdown(); ferrovane_element_init();");
}

inline bool contains(const std::string &hay, const std::string &needle) { return hay.find(needle) != std::string::npos; }
