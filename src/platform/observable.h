// A value that views bind to: every set() notifies the observers, also when
// the value stays the same (a rebuild request, as the views expect), and
// tells them how the change should be animated. Not thread-safe: an
// observable belongs to one thread (the app state to the main thread).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace ferro {

struct Animation {
    enum class Curve { None, EaseInOut };
    Curve curve = Curve::None;
    std::chrono::milliseconds duration{0};

    static Animation none() { return {}; }
    static Animation easeInOut(std::chrono::milliseconds d) { return {Curve::EaseInOut, d}; }
    bool operator==(const Animation &) const = default;
};

template <typename T>
class Observable {
public:
    using Observer = std::function<void(const T &value, const Animation &animation)>;
    using Token = std::uint64_t;

    explicit Observable(T initial = T{}) : value_(std::move(initial)) {}
    Observable(const Observable &) = delete;
    Observable &operator=(const Observable &) = delete;

    const T &get() const { return value_; }

    // Stores the value, then calls every observer with it (observers added
    // or removed during the notification take effect from the next one).
    void set(T value, Animation animation = Animation::none())
    {
        value_ = std::move(value);
        auto observers = observers_;
        for (auto &entry : observers) {
            entry.second(value_, animation);
        }
    }

    Token observe(Observer observer)
    {
        Token token = next_++;
        observers_.emplace(token, std::move(observer));
        return token;
    }

    void unobserve(Token token) { observers_.erase(token); }

private:
    T value_;
    // By token, so in the order they came: a screen of many texts goes
    // without a scan of every observer for each of them.
    std::map<Token, Observer> observers_;
    Token next_ = 1;
};

} // namespace ferro
