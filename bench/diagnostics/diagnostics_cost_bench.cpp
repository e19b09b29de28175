// What the diagnostics cost: the per-frame work of the frame tracker and
// the interaction tracker while enabled (ring write, frame hook; with and
// without a tree applied since the last frame), the disabled hooks, and the
// export of 1,000 measurements as built on a PHP thread. Without a display:
// while disabled there is no frame callback at all, so nothing to time.
//
//   diagnostics_cost_bench [--frames N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame_tracker.h"
#include "interaction_tracker.h"
#include "perf_export.h"

using namespace ferro;
using Clock = std::chrono::steady_clock;

namespace {

struct NoLink : DisplayLink {
    void start(std::function<void(double)>, std::function<void()>) override {}
    void stop() override {}
};

double percentile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(double(v.size()) * q))];
}

} // namespace

int main(int argc, char **argv)
{
    int frames = 200000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0) {
            frames = std::atoi(argv[i + 1]);
        }
    }
    double media = 1.0;
    InteractionTracker interactions({[&] { return media; }, [] { return 1.7e12; }});
    FrameTracker tracker(interactions);
    tracker.setDisplayLink(std::make_shared<NoLink>());
    tracker.setEnabled(true);
    interactions.setEnabled(true);
    interactions.startCaptureWindow();

    // One frame per step; every fourth frame follows an applied tree that
    // answers an open press, the costliest path of the frame hook.
    auto run = [&](bool withTrees) {
        std::vector<double> ns;
        ns.reserve(std::size_t(frames));
        double t = 2.0;
        for (int i = 0; i < frames; ++i) {
            if (withTrees && i % 4 == 0) {
                media = t;
                interactions.onInteractionStart(i % 7 + 1);
                media = t + 0.001;
                interactions.onTreeUpdateReceived();
                interactions.onTreePostedToMain();
            }
            t += 0.016;
            const auto a = Clock::now();
            tracker.onFrame(t);
            ns.push_back(std::chrono::duration<double, std::nano>(Clock::now() - a).count());
            if (i % 64 == 0) {
                tracker.publish();
            }
        }
        return ns;
    };
    const auto plain = run(false);
    interactions.reset();
    const auto closing = run(true);
    std::printf("per frame, enabled, no tree applied: p50 %.0f ns, p99 %.0f ns\n", percentile(plain, 0.5),
                percentile(plain, 0.99));
    std::printf("per frame, enabled, closing a press: p50 %.0f ns, p99 %.0f ns (goal <= 50000 ns)\n",
                percentile(closing, 0.5), percentile(closing, 0.99));

    interactions.setEnabled(false);
    std::vector<double> off;
    for (int i = 0; i < frames; ++i) {
        const auto a = Clock::now();
        interactions.onInteractionStart(1);
        interactions.onTreeUpdateReceived();
        interactions.onTreePostedToMain();
        interactions.onFrameDrawn(1.0);
        off.push_back(std::chrono::duration<double, std::nano>(Clock::now() - a).count());
    }
    std::printf("four interaction hooks, disabled: p50 %.0f ns\n", percentile(off, 0.5));

    // The export of 1,000 measurements of four types and a full ring.
    InteractionSnapshot snapshot;
    const char *types[] = {"press", "long_press", "text_change", "toggle_change"};
    for (int i = 0; i < 1000; ++i) {
        snapshot.interactions.push_back(
            {i, types[i % 4], 1.7e12 + i, 40.0 + i % 17, 2.5 + i % 5, 8.0 + i % 11, 50.5 + i % 29});
    }
    std::vector<double> ring;
    for (int i = 0; i < 120; ++i) {
        ring.push_back(16.0 + (i % 9) * 0.37);
    }
    std::vector<double> ms;
    std::size_t bytes = 0;
    for (int round = 0; round < 50; ++round) {
        const auto a = Clock::now();
        const std::string text = PerfExport::jsonString(PerfExport::exportObject(snapshot, ring, 1700000000000));
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
        bytes = text.size();
    }
    std::printf("export of 1,000 measurements (%zu bytes): p50 %.2f ms, p95 %.2f ms (goal <= 10 ms)\n", bytes,
                percentile(ms, 0.5), percentile(ms, 0.95));

    std::vector<double> statm;
    for (int i = 0; i < 2000; ++i) {
        const auto a = Clock::now();
        (void)MemoryProbe::currentResidentBytes();
        statm.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
    }
    std::printf("resident size from statm: p50 %.1f us (goal <= 100 us)\n", percentile(statm, 0.5));
    return 0;
}
