// The engine, PHP snippets and the main context for the reader's tests.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "element_bridge.h"
#include "embed_layer.h"
#include "main_loop.h"
#include "node_model.h"
#include "php_engine.h"
#include "ui_bridge.h"

namespace readertest {

// Runs PHP in the engine's request on this thread; returns what it printed.
inline std::string php(const std::string &code) { return ferro::test::evalPhp(code, "element_test"); }

// Waits until the reader has applied everything it was given.
inline bool settle(int timeoutMs = 5000)
{
    using ferro::FerroElementBridge;
    return ferro::test::spinUntil(
        [] {
            auto s = FerroElementBridge::stats();
            return s.parked == s.replaced + s.decoded + s.dropped && s.decoded == s.applied;
        },
        std::chrono::milliseconds(timeoutMs));
}

// The part of a node that PHP states: id, type, press ids, props, children.
inline nlohmann::json toJson(const ferro::FerroUINode &n)
{
    nlohmann::json props = nlohmann::json::object();
    for (const auto &[k, v] : n.props.entries()) {
        std::visit(
            [&, key = k](const auto &x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, ferro::StringList>) {
                    props[key] = nlohmann::json(x);
                } else {
                    props[key] = x;
                }
            },
            v);
    }
    nlohmann::json children = nlohmann::json::array();
    for (const auto &c : n.children()) children.push_back(toJson(*c));
    return {{"id", n.id}, {"type", n.type}, {"on_press", n.onPress}, {"props", props}, {"children", children}};
}

// PHP helpers: node() builds a publishable node, norm() its stated part as
// toJson() gives it.
inline const char *kPrelude = R"PHP(
if (!function_exists('node')) {
    function node($id, $type, $props = [], $children = [], $extra = []) {
        return array_merge(['id' => $id, 'type' => $type, 'props' => $props, 'children' => $children], $extra);
    }
    function norm($n) {
        if (($n['flags'] ?? 0) & 1) return ['reused' => $n['id']];
        return ['id' => $n['id'], 'type' => $n['type'], 'on_press' => $n['on_press'] ?? 0,
                'props' => (object)($n['props'] ?? []), 'children' => array_map('norm', $n['children'] ?? [])];
    }
}
)PHP";

} // namespace readertest
