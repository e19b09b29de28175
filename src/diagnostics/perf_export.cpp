/*
 * Turns recorded interactions and frame intervals into JSON reports. The shared trackers are
 * copied first, the copies are sorted and reduced to statistics, and the finished tree is checked
 * before it is written as text. The statistics functions take their input in ascending order and
 * do not sort it themselves, so callers sort beforehand. The raw lists in the export keep the
 * order of recording. Nothing is stored here between calls.
 */
#include "perf_export.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include "frame_tracker.h"

namespace ferro::PerfExport {

namespace {

// The two limits differ: a 16.5 ms frame interval counts as jank, while a 16.5 ms paint leg or
// total latency does not.
constexpr double interactionJankMs = 16.67;
constexpr double frameJankMs = 16.0;

// The member pointer selects which time is collected, so one function serves the total and the
// three legs. The result is sorted because statsJson picks percentiles, minimum and maximum by
// position.
std::vector<double> sortedField(const std::vector<InteractionMeasurement> &list, double InteractionMeasurement::*field)
{
    std::vector<double> values;
    values.reserve(list.size());
    for (const auto &m : list) {
        values.push_back(m.*field);
    }
    std::sort(values.begin(), values.end());
    return values;
}

// Stays in recording order, since its callers only take the average.
std::vector<double> field(const std::vector<InteractionMeasurement> &list, double InteractionMeasurement::*member)
{
    std::vector<double> values;
    values.reserve(list.size());
    for (const auto &m : list) {
        values.push_back(m.*member);
    }
    return values;
}

// 1000 / mean as a double, or the integer 0 when the mean is not positive.
nlohmann::json ratePerSecond(double mean)
{
    // A mean of 20 ms gives 50 per second. Total latency is not clamped, so a mean may be zero or
    // negative; dividing by zero would give infinity, and jsonString would then refuse the whole
    // report.
    if (mean > 0) {
        return 1000 / mean;
    }
    return std::int64_t(0);
}

// Walks arrays and objects to the bottom and stops at the first float that is NaN or infinite.
// Integers, strings, booleans and null pass.
bool allFinite(const nlohmann::json &value)
{
    if (value.is_number_float()) {
        return std::isfinite(value.get<double>());
    }
    if (value.is_structured()) {
        for (const auto &item : value) {
            if (!allFinite(item)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

// The 0 returned for n = 0 is not a valid position, so callers must rule out an empty list before
// indexing.
std::size_t percentileIndex(std::size_t n, double q)
{
    if (n == 0) {
        return 0;
    }
    // Takes the truncated rank less one, held within the list. For n = 10, q = 0.5 gives 5 - 1 = 4
    // and q = 0.95 gives 9 - 1 = 8. For n = 1, q = 0.5 gives -1, which is raised to 0.
    const long index = std::max(0L, long(std::trunc(double(n) * q)) - 1);
    return std::min(n - 1, std::size_t(index));
}

double avg(const std::vector<double> &values)
{
    if (values.empty()) {
        return 0;
    }
    double sum = 0;
    for (double v : values) {
        sum += v;
    }
    return sum / double(values.size());
}

nlohmann::json statsJson(const std::vector<double> &sorted)
{
    nlohmann::json stats = nlohmann::json::object();
    const std::size_t n = sorted.size();
    stats["count"] = std::int64_t(n);
    // Returning here keeps the indexing, front and back below away from an empty vector. Readers
    // of the report find count alone in that case.
    if (n == 0) {
        return stats;
    }
    stats["average"] = avg(sorted);
    stats["p50"] = sorted[percentileIndex(n, 0.5)];
    stats["p95"] = sorted[percentileIndex(n, 0.95)];
    stats["p99"] = sorted[percentileIndex(n, 0.99)];
    stats["min"] = sorted.front();
    stats["max"] = sorted.back();
    return stats;
}

nlohmann::json frameStatsJson(const std::vector<double> &sorted)
{
    nlohmann::json stats = statsJson(sorted);
    // The comparison is strict: an interval of exactly 16.0 ms is not jank.
    const auto jank = std::count_if(sorted.begin(), sorted.end(), [](double v) { return v > frameJankMs; });
    stats["jank_count"] = std::int64_t(jank);
    // Without the empty case, 0 / 0 would give NaN and the report would be refused. Three slow
    // intervals out of twelve give 0.25.
    stats["jank_rate"] = sorted.empty() ? 0.0 : double(jank) / double(sorted.size());
    stats["fps"] = ratePerSecond(avg(sorted));
    // Only whole intervals reach this function, so the per-phase keys are present with a constant
    // 0.
    for (const char *key : {"avg_input_ms", "avg_animation_ms", "avg_layout_ms", "avg_draw_ms", "avg_sync_ms"}) {
        stats[key] = std::int64_t(0);
    }
    return stats;
}

// The statistics sections appear only when there is data for them, while the raw arrays and the
// counts are present even when empty. The timestamp is passed in, which makes the result depend on
// the arguments alone.
nlohmann::json exportObject(const InteractionSnapshot &snapshot, const std::vector<double> &frames,
                            std::int64_t timestampMs)
{
    const auto &list = snapshot.interactions;
    nlohmann::json report = nlohmann::json::object();
    report["framework"] = perfFrameworkName;
    report["timestamp"] = timestampMs;
    report["interaction_count"] = std::int64_t(list.size());
    report["frame_count"] = std::int64_t(frames.size());
    if (!list.empty()) {
        const std::vector<double> totals = sortedField(list, &InteractionMeasurement::totalMs);
        report["interaction_latency_ms"] = statsJson(totals);
        report["event_delivery_ms"] = statsJson(sortedField(list, &InteractionMeasurement::eventDeliveryMs));
        report["compose_post_ms"] = statsJson(sortedField(list, &InteractionMeasurement::composePostMs));
        report["frame_paint_ms"] = statsJson(sortedField(list, &InteractionMeasurement::framePaintMs));

        std::map<std::string, std::vector<InteractionMeasurement>> byType;
        for (const auto &m : list) {
            byType[m.type].push_back(m);
        }
        nlohmann::json types = nlohmann::json::object();
        // A group exists only because a measurement was pushed into it, so none is empty. The
        // total gets full statistics per type, the legs just their averages.
        for (const auto &[type, group] : byType) {
            nlohmann::json member = statsJson(sortedField(group, &InteractionMeasurement::totalMs));
            member["event_delivery_avg"] = avg(field(group, &InteractionMeasurement::eventDeliveryMs));
            member["compose_post_avg"] = avg(field(group, &InteractionMeasurement::composePostMs));
            member["frame_paint_avg"] = avg(field(group, &InteractionMeasurement::framePaintMs));
            types[type] = std::move(member);
        }
        report["interaction_by_type"] = std::move(types);

        // At least 1 inside this branch, so the two rates cannot divide by zero.
        const double n = double(list.size());
        const auto paintJank = std::count_if(list.begin(), list.end(),
                                             [](const auto &m) { return m.framePaintMs > interactionJankMs; });
        const auto tripJank = std::count_if(list.begin(), list.end(),
                                            [](const auto &m) { return m.totalMs > interactionJankMs; });
        // effective_fps comes from the mean total latency, not from drawn frames: a mean of 25 ms
        // gives 40. A braced list made up of pairs that start with a string becomes a JSON object.
        report["interaction_jank"] = {
            {"paint_jank_count", std::int64_t(paintJank)}, {"paint_jank_rate", double(paintJank) / n},
            {"trip_jank_count", std::int64_t(tripJank)},   {"trip_jank_rate", double(tripJank) / n},
            {"effective_fps", ratePerSecond(avg(totals))},
        };
    }
    if (!frames.empty()) {
        // Sorts a copy, because raw_frames below has to keep the recorded order.
        std::vector<double> sorted = frames;
        std::sort(sorted.begin(), sorted.end());
        report["frame_times_ms"] = frameStatsJson(sorted);
    }
    nlohmann::json rawInteractions = nlohmann::json::array();
    for (const auto &m : list) {
        rawInteractions.push_back({{"callback_id", m.callbackId},
                                   {"type", m.type},
                                   {"timestamp", m.timestampMs},
                                   {"event_delivery_ms", m.eventDeliveryMs},
                                   {"compose_post_ms", m.composePostMs},
                                   {"frame_paint_ms", m.framePaintMs},
                                   {"total_ms", m.totalMs}});
    }
    report["raw_interactions"] = std::move(rawInteractions);
    nlohmann::json rawFrames = nlohmann::json::array();
    for (double interval : frames) {
        rawFrames.push_back({{"total_ms", interval},
                             {"input_ms", std::int64_t(0)},
                             {"layout_ms", std::int64_t(0)},
                             {"draw_ms", std::int64_t(0)},
                             {"sync_ms", std::int64_t(0)}});
    }
    report["raw_frames"] = std::move(rawFrames);
    return report;
}

// Reports the capture window's frames only, without interactions or raw intervals. For an empty
// window frame_count is 0 and frame_times_ms is absent.
nlohmann::json captureWindowObject(const InteractionSnapshot &snapshot)
{
    nlohmann::json report = nlohmann::json::object();
    report["framework"] = perfFrameworkName;
    report["frame_count"] = std::int64_t(snapshot.captureWindowFrames.size());
    if (!snapshot.captureWindowFrames.empty()) {
        std::vector<double> sorted = snapshot.captureWindowFrames;
        std::sort(sorted.begin(), sorted.end());
        report["frame_times_ms"] = frameStatsJson(sorted);
    }
    return report;
}

std::string jsonString(const nlohmann::json &value)
{
    // The writer would turn a value that is not finite into null; the
    // report is refused instead. Bad UTF-8 makes the writer throw.
    if (!allFinite(value)) {
        return "{}";
    }
    try {
        return value.dump(2);
    } catch (const nlohmann::json::exception &) {
        return "{}";
    }
}

std::string buildExportJson()
{
    // The two trackers are read by separate calls, so the copies need not describe the same
    // instant.
    const InteractionSnapshot snapshot = InteractionTracker::shared().snapshot();
    const std::vector<double> frames = FrameTracker::shared().intervalsSnapshot();
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return jsonString(exportObject(snapshot, frames, std::int64_t(now.count())));
}

std::string buildCaptureWindowJson()
{
    return jsonString(captureWindowObject(InteractionTracker::shared().snapshot()));
}

} // namespace ferro::PerfExport
