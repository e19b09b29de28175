// FerroElementBridge's reader: registration and lifecycle, the hand-off on
// the publishing thread (region checks, copy or wrap of the active buffers,
// the one-slot mailbox), and the reader thread that decodes and diffs each
// frame and posts the apply step (tree_apply.h) to the main queue.
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>

#include "address_text.h"
#include "console_log.h"
#include "element_bridge.h"
#include "element_services.h"
#include "ferro_element_api.h"
#include "ferro_element_format.h"
#include "flat_decoder.h"
#include "main_queue.h"
#include "spin_wait.h"
#include "tree_apply.h"
#include "tree_diff.h"
#include "ui_bridge.h"

namespace ferro {

namespace {

// One published frame waiting for the reader thread.
struct ReaderFrame {
    std::vector<uint8_t> flatCopy;
    std::vector<uint8_t> propCopy;
    const uint8_t *flat = nullptr;
    size_t flatSize = 0;
    const uint8_t *prop = nullptr; // null: no property buffer
    size_t propSize = 0;
    std::vector<std::string> typeTable;
    uint32_t nodeCount = 0;
    bool isNav = false;
    bool wrapped = false;  // the bytes are the extension's, lent until decoded
    bool hasReuse = false; // built on the previous committed frame
    uint64_t seq = 0;
};

struct ReaderState {
    // Serialises register, unregister, start/stop and the hand-off.
    std::mutex registration;
    std::atomic<void *> region{nullptr};
    bool versionChecked = false;
    bool versionMismatch = false;
    uint32_t runtimeFlags = 0;
    uint64_t nextSeq = 0;

    // The mailbox and the reader thread. 'pending', 'heldSeq' and 'running'
    // are guarded by 'mutex'; 'readerCond' wakes the reader, 'handoffCond'
    // the hand-off waiting for a slot or a lent buffer.
    std::mutex mutex;
    std::condition_variable readerCond;
    std::condition_variable handoffCond;
    std::optional<ReaderFrame> pending;
    uint64_t heldSeq = 0; // the wrapped update the reader is decoding, 0 = none
    // Bumped with every notify of the two conditions, so that a waiter can
    // spin for a change without the lock before it sleeps (spinThenWait).
    std::atomic<uint32_t> readerEvents{0}, handoffEvents{0};
    bool running = false;
    pthread_t thread{};

    // Reader thread only (cleared by the lifecycle calls after the thread stopped).
    DiffState diff;
    // The trees decoded so far no longer match what the extension committed
    // (a frame was lost, a decode failed, the state was cleared): a frame
    // built on reuse records cannot be resolved until a full frame arrives.
    bool needFullFrame = true;

    // Trees the main queue replaced, released on the reader thread (guarded
    // by 'mutex'; see retireTree).
    std::vector<FerroUITree> graveyard;

    std::mutex hookMutex;
    std::function<void()> readerHook;

    std::atomic<uint64_t> parked{0}, rejected{0}, replaced{0}, decoded{0}, dropped{0}, reuseMisses{0},
        fullFrameRequests{0}, applied{0};
};

ReaderState &readerState()
{
    static ReaderState *s = new ReaderState; // outlives every thread and main-queue step
    return *s;
}

// Caller holds 'mutex'.
void notifyReader(ReaderState &s)
{
    s.readerEvents.fetch_add(1, std::memory_order_release);
    s.readerCond.notify_all();
}

void notifyHandoff(ReaderState &s)
{
    s.handoffEvents.fetch_add(1, std::memory_order_release);
    s.handoffCond.notify_all();
}

// The reader looks for the next frame this long after each one before it
// sleeps (frames come in bursts: a republish per event); the hand-off
// waits for its lent buffer, which the reader gives back after its decode
// (~0.1-1 ms for 1,000 nodes), spinning up to the cap. Waking a sleeping
// thread costs 30-300 us here.
constexpr std::chrono::microseconds kReaderSpin{300};
constexpr std::chrono::microseconds kHandoffSpin{2000};

// cond.wait(lock, ready), after a bounded spin (the lock released) for a
// notify of 'events'.
template <class Ready>
void spinThenWait(std::unique_lock<std::mutex> &lock, std::condition_variable &cond,
                  const std::atomic<uint32_t> &events, std::chrono::nanoseconds budget, Ready ready)
{
    if (!ready()) {
        const uint32_t seen = events.load(std::memory_order_acquire);
        lock.unlock();
        spinUntil(budget, [&] { return events.load(std::memory_order_acquire) != seen; });
        lock.lock();
    }
    cond.wait(lock, ready);
}

// ---- the reader thread ------------------------------------------------------------------

// A tree the main queue took off screen: freed on the reader thread while one
// runs (freeing a whole screen of nodes is work the main thread need not
// do), else here.
void retireTree(FerroUITree tree)
{
    ReaderState &s = readerState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.running && s.graveyard.size() < 4) {
        s.graveyard.push_back(std::move(tree));
        notifyReader(s);
    }
}

void requestFullFrameNow(const char *why)
{
    auto *r = static_cast<FrvnElementRegion *>(readerState().region.load());
    if (!r) return;
    uint32_t epoch = __atomic_add_fetch(&r->force_full_epoch, 1, __ATOMIC_RELAXED);
    readerState().fullFrameRequests.fetch_add(1, std::memory_order_relaxed);
    consoleLog(std::string("FerroElementBridge: ") + why +
               " — requesting a full frame (force_full_frame_epoch=" + std::to_string(epoch) + ")");
}

void processFrame(ReaderFrame &u)
{
    ReaderState &s = readerState();
    DecodeResult result;
    bool refused = u.hasReuse && s.needFullFrame;
    if (!refused) {
        result = readTreeFromFlatBuffer(u.flat, u.flatSize, u.prop, u.propSize, u.typeTable, u.nodeCount,
                                        s.diff.previousTree ? &*s.diff.previousTree : nullptr);
    }
    // The tree owns everything it needs now: give a lent buffer back.
    if (u.wrapped) {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.heldSeq == u.seq) s.heldSeq = 0;
        notifyHandoff(s);
    }
    u.flatCopy = {};
    u.propCopy = {};

    if (refused) {
        s.dropped.fetch_add(1, std::memory_order_relaxed);
        requestFullFrameNow("frame with reuse records does not follow the last decoded tree; dropped");
        return;
    }
    s.reuseMisses.fetch_add(result.reuseMisses, std::memory_order_relaxed);
    if (result.reuseMisses > 0) {
        // A tree with left-out subtrees is not what PHP built: keep the screen.
        s.dropped.fetch_add(1, std::memory_order_relaxed);
        s.needFullFrame = true;
        requestFullFrameNow(
            (std::to_string(result.reuseMisses) + " reuse record(s) unresolved; frame dropped").c_str());
        return;
    }
    if (!result.tree) {
        s.dropped.fetch_add(1, std::memory_order_relaxed);
        s.needFullFrame = true;
        requestFullFrameNow("frame gave no tree");
        return;
    }
    s.decoded.fetch_add(1, std::memory_order_relaxed);
    s.needFullFrame = false;

    const FerroUITree &tree = *result.tree;
    std::optional<std::string> oldType = FerroUIBridge::shared().currentRootType();
    const std::string &newType = tree.root->type;
    bool sameChrome = oldType && ((*oldType == kRootStack && newType == kRootStack) ||
                                  (*oldType == kRootTabs && newType == kRootTabs));
    bool stackAfterOther = newType == kRootStack && (!oldType || *oldType != kRootStack);
    FerroUITree shown = diffAndRecord(s.diff, tree, u.isNav, sameChrome);
    ApplyPlan plan{u.isNav, sameChrome, stackAfterOther};
    MainQueue::async([shown = std::move(shown), plan] {
        readerState().applied.fetch_add(1, std::memory_order_relaxed);
        if (std::optional<FerroUITree> replaced = applyTree(shown, plan)) retireTree(std::move(*replaced));
    });
}

void *readerThreadLoop(void *)
{
    ReaderState &s = readerState();
    for (;;) {
        ReaderFrame u;
        std::vector<FerroUITree> dead;
        {
            std::unique_lock<std::mutex> lock(s.mutex);
            spinThenWait(lock, s.readerCond, s.readerEvents, kReaderSpin,
                         [&] { return s.pending.has_value() || !s.running || !s.graveyard.empty(); });
            dead.swap(s.graveyard);
            if (!s.running) break;
            if (!s.pending) {
                lock.unlock();
                dead.clear();
                continue;
            }
            u = std::move(*s.pending);
            s.pending.reset();
            if (u.wrapped) s.heldSeq = u.seq;
            notifyHandoff(s); // the slot is free
        }
        auto services = elementServices();
        if (services->onTreeUpdateReceived) services->onTreeUpdateReceived();
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> lock(s.hookMutex);
            hook = s.readerHook;
        }
        if (hook) hook();
        processFrame(u);
        // Trees taken off screen are freed once the frame is on its way.
        dead.clear();
    }
    return nullptr;
}

// Caller holds 'registration'.
void ensureReaderThread()
{
    ReaderState &s = readerState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.running) return;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Decoding and diffing recurse once per tree level.
    pthread_attr_setstacksize(&attr, 8u << 20);
    s.running = true;
    if (pthread_create(&s.thread, &attr, readerThreadLoop, nullptr) != 0) {
        s.running = false;
        consoleLog("FerroElementBridge: could not start the reader thread");
    } else {
        pthread_setname_np(s.thread, "element-reader");
    }
    pthread_attr_destroy(&attr);
}

// Caller holds 'registration'. A decode in progress finishes (and its result
// is still posted) before this returns.
void stopReaderThread()
{
    ReaderState &s = readerState();
    pthread_t thread;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.running) return;
        s.running = false;
        thread = s.thread;
        notifyReader(s);
    }
    pthread_join(thread, nullptr);
}

// Caller holds 'registration' and the thread is stopped.
void emptyPendingSlot()
{
    ReaderState &s = readerState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.pending.reset();
    s.heldSeq = 0;
    notifyHandoff(s);
}

// Caller holds 'registration'. Returns once no buffer lent by an earlier
// hand-off is parked or being decoded: the extension writes the pair that is
// not active next, and that may be exactly such a buffer. Runs before every
// return of a hand-off, whichever mode the frame was written in.
void waitForLentBuffers(uint64_t ownSeq)
{
    ReaderState &s = readerState();
    std::unique_lock<std::mutex> lock(s.mutex);
    spinThenWait(lock, s.handoffCond, s.handoffEvents, kHandoffSpin, [&] {
        bool heldOk = s.heldSeq == 0 || s.heldSeq == ownSeq;
        bool pendingOk = !s.pending || !s.pending->wrapped || s.pending->seq == ownSeq;
        return !s.running || (heldOk && pendingOk);
    });
}

void startWatchingLocked()
{
    ReaderState &s = readerState();
    stopReaderThread();
    s.diff.clear();
    emptyPendingSlot();
    s.needFullFrame = true;
}

void postTreeUpdateLocked(FerroElementBridge::FrameBuffers frame)
{
    ReaderState &s = readerState();
    ReaderFrame u;
    u.wrapped = frame.wrap;
    if (frame.wrap) {
        u.flat = frame.flat;
        u.flatSize = frame.flatSize;
        if (frame.prop && frame.propSize > 0) {
            u.prop = frame.prop;
            u.propSize = frame.propSize;
        }
    } else {
        u.flatCopy.assign(frame.flat, frame.flat + frame.flatSize);
        u.flat = u.flatCopy.data();
        u.flatSize = u.flatCopy.size();
        if (frame.prop && frame.propSize > 0) {
            u.propCopy.assign(frame.prop, frame.prop + frame.propSize);
            u.prop = u.propCopy.data();
            u.propSize = u.propCopy.size();
        }
    }
    u.typeTable = std::move(frame.typeTable);
    u.nodeCount = frame.nodeCount;
    u.hasReuse = frameHasReuseRecords(u.flat, u.flatSize);
    u.isNav = FerroUIBridge::shared().takeNavigationPending();
    u.seq = ++s.nextSeq;
    const uint64_t seq = u.seq;

    ensureReaderThread();
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        if (u.hasReuse) {
            // Its reuse records name nodes of the frame still waiting in the
            // slot: that one must be decoded first, not replaced.
            notifyReader(s);
            s.handoffCond.wait(lock, [&] { return !s.pending || !s.running; });
        }
        if (s.pending) s.replaced.fetch_add(1, std::memory_order_relaxed);
        s.pending = std::move(u);
        s.parked.fetch_add(1, std::memory_order_relaxed);
        notifyReader(s);
    }
    waitForLentBuffers(seq);
}

uint32_t loadU32(const uint32_t *p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }

} // namespace

// ---- lifecycle ----------------------------------------------------------------------------

void FerroElementBridge::registerRegion(void *region)
{
    ReaderState &s = readerState();
    std::lock_guard<std::mutex> lock(s.registration);
    s.region.store(region);
    startWatchingLocked();
    consoleLog("FerroElementBridge: region registered at " + addressText(region));
}

void FerroElementBridge::unregisterRegion()
{
    ReaderState &s = readerState();
    std::lock_guard<std::mutex> lock(s.registration);
    stopReaderThread();
    emptyPendingSlot();
    s.region.store(nullptr);
    s.diff.previousTree.reset();
    s.needFullFrame = true;
    consoleLog("FerroElementBridge: region unregistered");
}

void FerroElementBridge::startWatching()
{
    std::lock_guard<std::mutex> lock(readerState().registration);
    startWatchingLocked();
    requestFullFrameNow("reader state cleared");
}

void FerroElementBridge::stopWatching(bool preserveTree)
{
    ReaderState &s = readerState();
    {
        std::lock_guard<std::mutex> lock(s.registration);
        startWatchingLocked();
        s.versionChecked = false;
        s.versionMismatch = false;
        requestFullFrameNow("reader stopped");
    }
    if (!preserveTree) {
        MainQueue::async([] {
            FerroUIBridge &ui = FerroUIBridge::shared();
            ui.setIsActive(false);
            ui.setCurrentTree(std::nullopt);
        });
    }
}

void FerroElementBridge::requestFullFrame()
{
    std::lock_guard<std::mutex> lock(readerState().registration);
    requestFullFrameNow("full frame asked for");
}

void *FerroElementBridge::registeredRegion() { return readerState().region.load(); }

// ---- hand-off ---------------------------------------------------------------------------------

std::vector<std::string> FerroElementBridge::readTypeTable(const void *region) { return readRegionTypeTable(region); }

void FerroElementBridge::postTreeUpdate(FrameBuffers frame)
{
    std::lock_guard<std::mutex> lock(readerState().registration);
    if (!frame.flat || frame.flatSize == 0) {
        waitForLentBuffers(0);
        return;
    }
    postTreeUpdateLocked(std::move(frame));
}

void FerroElementBridge::postTreeUpdateFromRegion()
{
    ReaderState &s = readerState();
    std::lock_guard<std::mutex> lock(s.registration);
    void *region = s.region.load();
    if (!region) {
        consoleLog("FerroElementBridge: postTreeUpdateFromRegion — no region registered");
        return;
    }
    if (!s.versionChecked) {
        uint32_t version = frvn_get_format_version();
        if (version == FRVN_FORMAT_VERSION) {
            s.runtimeFlags = frvn_get_runtime_flags();
            char line[128];
            std::snprintf(line, sizeof line,
                          "FerroElementBridge: first publish — format_version=%u runtime_flags=0x%08x", version,
                          s.runtimeFlags);
            consoleLog(line);
        } else {
            consoleLog("FerroElementBridge: FORMAT VERSION MISMATCH — reader expects " +
                       std::to_string(FRVN_FORMAT_VERSION) + " but PHP extension reports " + std::to_string(version) +
                       ". " + "Rebuild libphp.a and this reader from matching sources" +
                       ". Dropping all tree updates.");
            s.versionMismatch = true;
        }
        s.versionChecked = true;
    }
    if (s.versionMismatch) return;

    const auto *header = static_cast<const FrvnElementRegion *>(region);
    uint32_t magic = loadU32(&header->magic);
    if (magic != FRVN_ELEMENT_MAGIC) {
        char line[64];
        std::snprintf(line, sizeof line, "FerroElementBridge: bad magic 0x%x", magic);
        consoleLog(line);
        waitForLentBuffers(0);
        return;
    }
    uint32_t nodeCount = loadU32(&header->node_count);
    uint32_t flatSize = 0;
    uint32_t propSize = 0;
    const uint8_t *flat = frvn_get_active_flat_buffer(&flatSize);
    const uint8_t *prop = frvn_get_active_prop_buffer(&propSize);
    // The mode the extension wrote this frame in, read once.
    uint32_t frameFlags = frvn_get_active_frame_flags();
    if (nodeCount == 0 || flatSize == 0 || !flat) {
        consoleLog("FerroElementBridge: empty tree (nodes=" + std::to_string(nodeCount) +
                   " flat=" + std::to_string(flatSize) + ")");
        waitForLentBuffers(0);
        return;
    }
    std::vector<std::string> types = readTypeTable(region);
    consoleLog("FerroElementBridge: postTreeUpdateFromRegion nodes=" + std::to_string(nodeCount) +
               " flat=" + std::to_string(flatSize) + " prop=" + std::to_string(propSize) +
               " types=" + std::to_string(types.size()));
    // Sizes come from the header: they must fit the buffers and agree with
    // each other before anything is read or lent.
    if (flatSize > FRVN_BUFFER_SIZE || propSize > FRVN_BUFFER_SIZE ||
        uint64_t(flatSize) != uint64_t(nodeCount) * FRVN_NODE_SIZE || (propSize > 0 && !prop)) {
        consoleLog("FerroElementBridge: malformed update (nodes=" + std::to_string(nodeCount) +
                   " flat=" + std::to_string(flatSize) + " prop=" + std::to_string(propSize) + ") — dropped");
        s.rejected.fetch_add(1, std::memory_order_relaxed);
        waitForLentBuffers(0);
        return;
    }
    FrameBuffers frame;
    frame.flat = flat;
    frame.flatSize = flatSize;
    frame.prop = prop;
    frame.propSize = propSize;
    frame.typeTable = std::move(types);
    frame.nodeCount = nodeCount;
    frame.wrap = (frameFlags & FRVN_FLAG_DOUBLE_BUFFER) != 0;
    postTreeUpdateLocked(std::move(frame));
}

// ---- counters and test hooks ----------------------------------------------------------------------

FerroElementBridge::Stats FerroElementBridge::stats()
{
    ReaderState &s = readerState();
    Stats st;
    st.parked = s.parked.load();
    st.rejected = s.rejected.load();
    st.replaced = s.replaced.load();
    st.decoded = s.decoded.load();
    st.dropped = s.dropped.load();
    st.reuseMisses = s.reuseMisses.load();
    st.fullFrameRequests = s.fullFrameRequests.load();
    st.applied = s.applied.load();
    return st;
}

void FerroElementBridge::setReaderHookForTesting(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(readerState().hookMutex);
    readerState().readerHook = std::move(hook);
}

} // namespace ferro
