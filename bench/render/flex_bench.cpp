// The flex layout on its own: one row of 1,000 stub children, measured and
// placed from a fresh cache (the case after a tree update), and placed again
// from a warm cache. Prints time per run (p50, p99, max) and how often each
// child was asked for its size in each pass. Goal: measure and place
// <= 0.3 ms; at most two measurements per child per pass.
//
//   flex_bench [--runs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "flex_stubs.h"

using namespace ferro;
using namespace ferro::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kChildren = 1000;

struct Scenario {
    const char *name;
    double width; // the row's proposed width
    std::function<void(FlexFixture &, int)> add;
    // Propose no height, as a column parent does: the row answers its own
    // height and is placed at that, a proposal it has not measured yet, so
    // placement measures its bounds first.
    bool heightUnproposed = false;
};

// Rigid boxes that fit: one measurement per child in each pass.
void rigidChild(FlexFixture &fx, int) { fx.add(std::make_unique<RigidChild>(Size{40, 20})); }

// Every third child a growing text, the rest fixed frames: growers answer
// again at their share.
void growingChild(FlexFixture &fx, int i)
{
    if (i % 3 == 0) {
        fx.add(std::make_unique<TextChild>(120, 18), NodeLayout{.flexGrow = 1});
    } else {
        const NodeLayout l{.width = 40, .widthMode = FRVN_SIZE_FIXED, .marginLeft = 2};
        fx.add(std::make_unique<FramedChild>(l, std::make_unique<RigidChild>(Size{40, 20})), l);
    }
}

// Fixed frames that overflow the row and shrink (shrink 1 from the layout),
// each centred, so placement asks twice.
void shrinkingChild(FlexFixture &fx, int)
{
    const NodeLayout l{.width = 40, .widthMode = FRVN_SIZE_FIXED, .alignSelf = AlignItems::center};
    fx.add(std::make_unique<FramedChild>(l, std::make_unique<TextChild>(40, 18)), l);
}

struct Figures {
    std::vector<double> coldUs;
    std::vector<double> warmUs;
    PassStats measure, place;
    bool boundsMeasured = false;
};

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

Figures run(const Scenario &s, int runs)
{
    FlexFixture fx;
    fx.container.rules = {.direction = FlexDirection::row, .gap = 1};
    for (int i = 0; i < kChildren; ++i) {
        s.add(fx, i);
    }
    fx.build();
    const Proposal proposal{s.width, s.heightUnproposed ? std::nullopt : std::optional<double>(44)};
    Figures f;
    double sink = 0;
    for (int r = 0; r < runs; ++r) {
        // A fresh cache: what every change of the children costs.
        fx.container.updateCache(fx.cache, fx.children.size());
        const auto t0 = Clock::now();
        const MeasureResult m = fx.measure(proposal);
        const Placement p = fx.place({0, 0, m.size.width, m.size.height});
        const auto t1 = Clock::now();
        // The same bounds again: the size cache answers, only placement runs.
        const Placement again = fx.place({0, 0, m.size.width, m.size.height});
        const auto t2 = Clock::now();
        sink += p.frames.back().frame.x + again.frames.back().frame.x;
        f.coldUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        f.warmUs.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
        f.measure = m.stats;
        f.place = p.stats;
        if (p.boundsMeasure) {
            // Counted as a measuring pass of its own.
            f.measure.maxPerChild = std::max(f.measure.maxPerChild, p.boundsMeasure->stats.maxPerChild);
            f.boundsMeasured = true;
        }
    }
    if (sink == 0) {
        std::fprintf(stderr, "(no frames placed)\n");
    }
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 2000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0) {
            runs = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    const Scenario scenarios[] = {
        {"rigid, fits", 45000, rigidChild},
        {"third grow (text), rest fixed", 80000, growingChild},
        {"fixed, overflow shrinks, centred", 30000, shrinkingChild},
        {"rigid, height unproposed *", 45000, rigidChild, true},
    };
    std::printf("flex layout, one row of %d children, %d runs\n", kChildren, runs);
    std::printf("%-34s %27s %27s %20s\n", "", "measure+place cold (us)", "place warm (us)", "asked per child");
    std::printf("%-34s %8s %8s %9s %8s %8s %9s %10s %9s\n", "case", "p50", "p99", "max", "p50", "p99", "max", "measure",
                "place");
    bool ok = true;
    bool anyBounds = false;
    for (const Scenario &s : scenarios) {
        const Figures f = run(s, runs);
        std::printf("%-34s %8.1f %8.1f %9.1f %8.1f %8.1f %9.1f %10u %9u\n", s.name, percentile(f.coldUs, 0.5),
                    percentile(f.coldUs, 0.99), percentile(f.coldUs, 1.0), percentile(f.warmUs, 0.5),
                    percentile(f.warmUs, 0.99), percentile(f.warmUs, 1.0), f.measure.maxPerChild, f.place.maxPerChild);
        ok = ok && f.measure.maxPerChild <= 2 && f.place.maxPerChild <= 2;
        anyBounds = anyBounds || f.boundsMeasured;
    }
    if (anyBounds) {
        std::printf("* placement measured its bounds' proposal first (included in the cold time)\n");
    }
    std::printf("goal: measure+place <= 300 us; at most 2 measurements per child per pass: %s\n",
                ok ? "counts kept" : "COUNTS EXCEEDED");
    return ok ? 0 : 1;
}
