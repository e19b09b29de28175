// FerroElementBridge: the app's half of the element protocol. The hand-off
// runs on the publishing PHP thread inside every committed publish (checks,
// type table, copy or wrap of the active buffers, one-slot mailbox); one
// reader thread decodes and diffs; the apply step updates FerroUIBridge on
// the main queue. Also the event writers. Static members only: one reader
// per process.
//
// The reader is element_reader.cpp, the apply step tree_apply.h, the event
// writers event_writers.cpp; the extension reaches the reader through the C
// entry points in entry_points.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "node_model.h"

namespace ferro {

class FerroElementBridge {
public:
    FerroElementBridge() = delete;

    // ---- registration and lifecycle ---------------------------------------------
    static void registerRegion(void *region);
    static void unregisterRegion();
    // Stops the reader and forgets its trees; the next hand-off starts a new thread.
    static void startWatching();
    // As startWatching, and the format version is checked again at the next
    // publish. Without preserveTree the screen empties (main queue).
    static void stopWatching(bool preserveTree = false);

    // ---- hand-off -----------------------------------------------------------------
    // From FerroElement_PostTreeUpdate, on the publishing thread.
    static void postTreeUpdateFromRegion();

    // One frame's buffers as the hand-off found them. With 'wrap' the bytes
    // are lent (not copied) until the reader thread has decoded them, and the
    // hand-off returns only once no other lent buffer is in use.
    struct FrameBuffers {
        const uint8_t *flat = nullptr;
        uint32_t flatSize = 0;
        const uint8_t *prop = nullptr;
        uint32_t propSize = 0;
        std::vector<std::string> typeTable;
        uint32_t nodeCount = 0;
        bool wrap = false;
    };
    // Parks a frame for the reader thread (the part of the hand-off after the
    // region checks). Serialised with registration like the hand-off.
    static void postTreeUpdate(FrameBuffers frame);

    // Element type names of a region (a FrvnElementRegion), bounded to the
    // header's type area.
    static std::vector<std::string> readTypeTable(const void *region);

    // Makes the extension send its next frame without reuse records.
    static void requestFullFrame();

    // The registered region (a FrvnElementRegion), or null.
    static void *registeredRegion();

    // ---- event writers (any thread) ---------------------------------------------
    // Each returns whether the event was queued; lost events are counted.
    static bool sendPressEvent(uint32_t callbackId, uint32_t nodeId);
    static bool sendLongPressEvent(uint32_t callbackId, uint32_t nodeId);
    static bool sendTextChangeEvent(uint32_t callbackId, uint32_t nodeId, std::string_view text);
    static bool sendToggleChangeEvent(uint32_t callbackId, uint32_t nodeId, bool value);
    static bool sendSubmitEvent(uint32_t callbackId, uint32_t nodeId, std::string_view text);
    static bool sendSliderChangeEvent(uint32_t callbackId, uint32_t nodeId, float value);
    static bool sendCheckboxChangeEvent(uint32_t callbackId, uint32_t nodeId, bool value);
    static bool sendRadioChangeEvent(uint32_t callbackId, uint32_t nodeId, std::string_view value);
    static bool sendSelectChangeEvent(uint32_t callbackId, uint32_t nodeId, std::string_view value);
    static bool sendTabChangeEvent(uint32_t callbackId, uint32_t nodeId, uint16_t index);
    static bool sendSheetDismissEvent(uint32_t callbackId, uint32_t nodeId);
    static bool sendSystemBackEvent();
    static bool sendHotReloadEvent();
    static bool sendFerroEvent(std::string_view name, std::string_view json);
    static uint64_t lostEventCount();

    // ---- counters ---------------------------------------------------------------------
    struct Stats {
        uint64_t parked = 0;      // updates put into the mailbox
        uint64_t rejected = 0;    // updates refused by the hand-off's checks (never parked)
        uint64_t replaced = 0;    // parked updates dropped undecoded by a newer one
        uint64_t decoded = 0;     // trees decoded
        uint64_t dropped = 0;     // updates that gave no tree or an incomplete one
        uint64_t reuseMisses = 0; // reuse records that found nothing
        uint64_t fullFrameRequests = 0;
        uint64_t applied = 0; // apply steps run on the main queue
    };
    static Stats stats();

    // Runs on the reader thread before each decode (tests slow the reader
    // with it). Empty by default.
    static void setReaderHookForTesting(std::function<void()> hook);
};

} // namespace ferro
