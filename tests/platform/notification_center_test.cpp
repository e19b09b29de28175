// App notifications: by name, in registration order, on the posting thread.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "notification_center.h"

using namespace ferro;

// Checks that NotificationCenter calls just the observers of the posted name, in the order they
// were added and on the thread that posts, and that they have finished when post returns.
TEST(NotificationCenter, DeliversByNameInOrderOnThePostingThread)
{
    NotificationCenter center;
    std::vector<std::string> seen;
    std::thread::id deliveredOn;
    auto first = center.addObserver("LarkEscapeHatch", [&](const Notification &n) {
        seen.push_back("first " + n.name);
        deliveredOn = std::this_thread::get_id();
    });
    center.addObserver("Other", [&](const Notification &) { seen.push_back("other"); });
    center.addObserver("LarkEscapeHatch", [&](const Notification &n) {
        seen.push_back("second " + n.userInfo.at("path"));
        // Added while posting: takes effect from the next post.
        center.addObserver("LarkEscapeHatch", [&](const Notification &) { seen.push_back("late"); });
    });

    std::thread poster([&] { center.post("LarkEscapeHatch", {{"path", "/x"}}); });
    // Read before the join, since a joined thread no longer has an id.
    const std::thread::id posterId = poster.get_id();
    poster.join();
    EXPECT_EQ(deliveredOn, posterId);
    EXPECT_EQ(seen, (std::vector<std::string>{"first LarkEscapeHatch", "second /x"}));

    seen.clear();
    center.removeObserver(first);
    center.post("LarkEscapeHatch", {{"path", "/y"}});
    // The "second" observer adds another "late" one during this post too, but only the one added
    // during the first post is called.
    EXPECT_EQ(seen, (std::vector<std::string>{"second /y", "late"}));
}
