// The two JSON reports of the measurements: the export (Perf.Export,
// Perf.Summary) and the capture-window report (Perf.StopCaptureWindow).
// Pretty-printed, keys sorted at every level, integers as integers and
// doubles that read back to the same value; "{}" when the text cannot be
// written (a value that is not finite, text that is not UTF-8).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "interaction_tracker.h"

namespace ferro {

inline constexpr const char *perfFrameworkName = "Ferrovane WISP (iOS)";

namespace PerfExport {

// Index of fraction q among n sorted values.
std::size_t percentileIndex(std::size_t n, double q);
// count, average, p50, p95, p99, min, max of sorted values ({"count": 0} for none).
nlohmann::json statsJson(const std::vector<double> &sorted);
double avg(const std::vector<double> &values);
// The frame statistics: statsJson plus jank (> 16.0 ms), fps and the zero fields.
nlohmann::json frameStatsJson(const std::vector<double> &sorted);

nlohmann::json exportObject(const InteractionSnapshot &snapshot, const std::vector<double> &frames,
                            std::int64_t timestampMs);
nlohmann::json captureWindowObject(const InteractionSnapshot &snapshot);

std::string jsonString(const nlohmann::json &value);

// Over the shared trackers.
std::string buildExportJson();
std::string buildCaptureWindowJson();

} // namespace PerfExport

} // namespace ferro
