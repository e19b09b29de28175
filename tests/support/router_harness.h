// A deep-link router with recorded neighbours and notifications, in a
// private FERROVANE_HOME, for the router's and the app delegate's tests.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "debug_logger.h"
#include "deep_link_router.h"
#include "files.h"
#include "main_loop.h"
#include "notification_center.h"

namespace routertest {

namespace fs = std::filesystem;
using ferro::DeepLinkRouter;
using ferro::NotificationCenter;

// Gives the whole test binary one private data folder: the variable is set before the first test
// and the folder removed after the last, so files a test leaves there are visible to later ones.
class RouterEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // freshSandbox only deletes leftovers and returns the path; the folder does not exist yet
        // at this point.
        root = ferro::test::freshSandbox("ferro-links");
        setenv("FERROVANE_HOME", root.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};
// Registered during static initialization, before main runs the tests. Being inline, it registers
// once however many sources include this header. GoogleTest owns the object, so nothing here
// deletes it.
inline const auto *g_env = ::testing::AddGlobalTestEnvironment(new RouterEnvironment);

// Runs the main context until it has nothing more to do right now.
inline void pump() { ferro::test::spinFor(std::chrono::milliseconds(50)); }

// The debug log as it is now.
inline std::string logText() { return ferro::test::readFile(ferro::DebugLogger::shared().getLogPath()); }

// A router with recorded neighbours and recorded notifications.
struct Harness {
    DeepLinkRouter router;
    // Assigning this directly replays nothing; only the hook below does.
    bool elementUI = false;
    std::vector<std::pair<std::string, std::string>> events;
    std::vector<std::pair<std::string, std::string>> companion; // ("start", host:port) / ("stop", "")
    std::vector<ferro::Notification> notifications;
    std::vector<NotificationCenter::Token> tokens;

    // The hooks and observers capture this, so a Harness must stay at one address: a copy would
    // still record into the original.
    Harness()
    {
        DeepLinkRouter::Hooks hooks;
        hooks.isElementUIActive = [this] { return elementUI; };
        hooks.setElementUIActive = [this](bool active) {
            // Only a change from false to true replays: false, true, true gives one replay. The
            // flag is set first, so a router that asks during the replay already sees true.
            bool was = elementUI;
            elementUI = active;
            if (!was && active) {
                router.replayPendingDeepLink();
            }
        };
        hooks.sendFerroEvent = [this](const std::string &name, const std::string &payload) {
            events.emplace_back(name, payload);
        };
        hooks.startCompanion = [this](const std::string &host, const std::string &port) {
            companion.emplace_back("start", host + ":" + port);
        };
        hooks.stopCompanion = [this] { companion.emplace_back("stop", ""); };
        router.setHooks(hooks);
        for (const char *name :
             {DeepLinkRouter::kRedirectToURLNotification, DeepLinkRouter::kNavigateWithInertiaNotification}) {
            tokens.push_back(NotificationCenter::defaultCenter().addObserver(
                name, [this](const ferro::Notification &n) { notifications.push_back(n); }));
        }
    }
    ~Harness()
    {
        pump(); // queued work refers to this router
        // Observers go after the pump, so notifications posted by that last work still reach a
        // live object.
        for (auto token : tokens) {
            NotificationCenter::defaultCenter().removeObserver(token);
        }
    }
    std::vector<std::string> redirects() const
    {
        std::vector<std::string> urls;
        for (const auto &n : notifications) {
            if (n.name == DeepLinkRouter::kRedirectToURLNotification) {
                // A notification without "url" makes at() throw std::out_of_range. Arrival order
                // and duplicates are kept.
                urls.push_back(n.userInfo.at("url"));
            }
        }
        return urls;
    }
    std::vector<std::string> navigations() const
    {
        std::vector<std::string> paths;
        for (const auto &n : notifications) {
            if (n.name == DeepLinkRouter::kNavigateWithInertiaNotification) {
                paths.push_back(n.userInfo.at("path"));
            }
        }
        return paths;
    }
};

} // namespace routertest
