// Shared by the bridge tests: functions that fail in every way a function
// can, and the capture of the console lines written while some code runs.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge_registry.h"
#include "capture_output.h"

namespace bridgetest {

using json = nlohmann::json;

// Counts its runs; returns what 'make' builds from the parameters.
class TestFunction : public ferro::BridgeFunction {
public:
    explicit TestFunction(std::function<json(const json &)> make) : make_(std::move(make)) {}
    json execute(const json &parameters) override
    {
        runs++;
        return make_(parameters);
    }
    std::atomic<int> runs{0};

private:
    std::function<json(const json &)> make_;
};

struct TestFunctions {
    std::shared_ptr<TestFunction> echo, empty, fail, thrown, thrownInt, nan, inf, badUtf8;
};

// Registers the test-only functions: "Test.Echo" (its parameters back),
// "Test.Empty" ({}), "Test.Fail" (a BridgeError of the "kind" parameter with
// the text "why"), "Test.Throw" (std::runtime_error "boom"), "Test.ThrowInt"
// (a non-std exception), "Test.NaN", "Test.Inf", "Test.BadUtf8" (results
// that cannot be written).
inline TestFunctions registerTestFunctions()
{
    using Kind = ferro::BridgeError::Kind;
    TestFunctions t;
    t.echo = std::make_shared<TestFunction>([](const json &p) { return p; });
    t.empty = std::make_shared<TestFunction>([](const json &) { return json::object(); });
    t.fail = std::make_shared<TestFunction>([](const json &p) -> json {
        static const std::map<std::string, Kind> kinds = {
            {"functionNotFound", Kind::functionNotFound},     {"invalidParameters", Kind::invalidParameters},
            {"executionFailed", Kind::executionFailed},       {"permissionDenied", Kind::permissionDenied},
            {"permissionRequired", Kind::permissionRequired}, {"unknownError", Kind::unknownError}};
        throw ferro::BridgeError(kinds.at(p.value("kind", "unknownError")), "why");
    });
    t.thrown = std::make_shared<TestFunction>([](const json &) -> json { throw std::runtime_error("boom"); });
    t.thrownInt = std::make_shared<TestFunction>([](const json &) -> json { throw 42; });
    t.nan = std::make_shared<TestFunction>([](const json &) {
        return json{{"ok", true}, {"deep", {{"v", {1.0, std::nan("")}}}}};
    });
    t.inf = std::make_shared<TestFunction>([](const json &) {
        return json{{"v", std::numeric_limits<double>::infinity()}};
    });
    t.badUtf8 = std::make_shared<TestFunction>([](const json &) { return json{{"s", std::string("ab\xff\xfe")}}; });
    auto &r = ferro::BridgeFunctionRegistry::shared();
    r.registerFunction("Test.Echo", t.echo);
    r.registerFunction("Test.Empty", t.empty);
    r.registerFunction("Test.Fail", t.fail);
    r.registerFunction("Test.Throw", t.thrown);
    r.registerFunction("Test.ThrowInt", t.thrownInt);
    r.registerFunction("Test.NaN", t.nan);
    r.registerFunction("Test.Inf", t.inf);
    r.registerFunction("Test.BadUtf8", t.badUtf8);
    return t;
}

// Everything written to standard output while some code runs.
using ferro::test::captureStdout;

inline bool contains(const std::string &hay, const std::string &needle)
{
    return hay.find(needle) != std::string::npos;
}

} // namespace bridgetest
