// The main queue: work for the thread that runs the GLib default main context
// (the GTK main thread). async() is always deferred, also when called on the
// main thread itself, and items run in the order they were submitted: they
// wait in one FIFO that an idle source at default priority drains. sync()
// from another thread waits until its item has run; on the main thread it
// runs the item at once, since waiting there would wait for itself.
#pragma once

#include <chrono>
#include <functional>

namespace ferro {

class MainQueue {
public:
    static void async(std::function<void()> work);
    static void sync(const std::function<void()> &work);
    // Runs 'work' once on the main thread after 'delay' (a timeout source at
    // default priority, millisecond resolution).
    static void asyncAfter(std::chrono::milliseconds delay, std::function<void()> work);
    // True on the thread that currently runs the default main context.
    static bool isMainThread();
};

} // namespace ferro
