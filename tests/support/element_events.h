// The element extension in the embedded engine for the tests that draw
// native screens and read back what their widgets report: the engine with
// its element region in place, and the events PHP has waiting.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "element_bridge.h"
#include "main_loop.h"
#include "php_engine.h"

namespace ferro::test {

// Starts the engine once for the whole test program and gives the element
// extension a fresh region with the runtime flags the renderers expect.
class ElementEngine : public ::testing::Environment {
public:
    explicit ElementEngine(const char *scriptName) : scriptName_(scriptName) {}

    void SetUp() override
    {
        ASSERT_EQ(test_engine_start(), 0);
        evalPhp("ferrovane_element_shutdown(); ferrovane_set_runtime_flags(6); ferrovane_element_init();", scriptName_);
        ASSERT_NE(FerroElementBridge::registeredRegion(), nullptr);
    }
    void TearDown() override { test_engine_stop(); }

private:
    const char *scriptName_;
};

// The events PHP has waiting, each as "type:callback:node" followed by what
// 'tail' makes of the event's payload (the JSON PHP hands over); the queue is
// empty afterwards.
template <typename Tail>
std::vector<std::string> waitingEvents(const char *scriptName, Tail tail)
{
    std::vector<std::string> out;
    for (;;) {
        const std::string e = evalPhp("$e = ferrovane_element_wait_event(0); echo $e === null ? '' : json_encode($e);",
                                      scriptName);
        if (e.empty()) {
            return out;
        }
        const nlohmann::json j = nlohmann::json::parse(e);
        out.push_back(std::to_string(j["type"].get<int>()) + ":" + std::to_string(j["callback_id"].get<int64_t>()) +
                      ":" + std::to_string(j["node_id"].get<int64_t>()) + tail(j));
    }
}

// What 'read' gives until 'n' events have come, then 'grace' longer so that
// any that should not come have their chance.
template <typename Read>
std::vector<std::string> awaitEvents(Read read, std::size_t n, std::chrono::milliseconds grace)
{
    using namespace std::chrono_literals;
    std::vector<std::string> got;
    spinUntil(
        [&] {
            for (auto &e : read()) {
                got.push_back(e);
            }
            return got.size() >= n;
        },
        5s);
    spinFor(grace);
    for (auto &e : read()) {
        got.push_back(e);
    }
    return got;
}

} // namespace ferro::test
