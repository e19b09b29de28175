// App notifications: a name, an optional user-info map of texts, delivered
// synchronously to every observer of that name on the thread that posts
// (observers that touch the main thread's objects hop there themselves).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ferro {

struct Notification {
    std::string name;
    std::map<std::string, std::string> userInfo;
};

class NotificationCenter {
public:
    using Observer = std::function<void(const Notification &)>;
    using Token = std::uint64_t;

    static NotificationCenter &defaultCenter();

    Token addObserver(const std::string &name, Observer observer);
    void removeObserver(Token token);
    // Calls the observers registered when the post begins, in registration
    // order; an observer may add or remove observers (effective next post).
    void post(const std::string &name, std::map<std::string, std::string> userInfo = {});

private:
    struct Entry {
        Token token;
        std::string name;
        Observer observer;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
    Token next_ = 1;
};

} // namespace ferro
