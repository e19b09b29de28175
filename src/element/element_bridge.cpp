/*
 * Carries element frames from the PHP extension to the screen and user events back. A hand-off
 * checks the region's header, copies or borrows the frame's bytes and parks them in a one-place
 * slot; a reader thread decodes and diffs them and posts the tree to the main queue, which shows
 * it. Lifecycle calls and hand-offs hold 'registration' throughout and take 'mutex' inside it.
 * They may wait for the reader while holding it, so the reader must never take 'registration'.
 * When a frame cannot be resolved against the last decoded tree, it is dropped and a full one is
 * requested through a counter in the region.
 */
#include "element_bridge.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "console_log.h"
#include "element_services.h"
#include "ferro_app_entry.h"
#include "ferro_element_api.h"
#include "ferro_element_format.h"
#include "flat_decoder.h"
#include "main_queue.h"
#include "tree_diff.h"
#include "ui_bridge.h"

namespace ferro {

namespace {

std::string hexAddress(const void *p)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

// One published frame waiting for the reader thread.
struct ShadowUpdate {
    // For a copied frame, 'flat' and 'prop' point into these vectors. Moving the struct keeps them
    // valid because a moved vector hands over its heap block; copying the struct would leave them
    // pointing into the source.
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
    // Numbered from 1, which leaves 0 free to mean "no update" in 'heldSeq' and in
    // waitForLentBuffers.
    uint64_t seq = 0;
};

struct ReaderState {
    // Serialises register, unregister, start/stop and the hand-off.
    std::mutex registration;
    // Atomic because the reader thread and registeredRegion() load it without holding
    // 'registration'.
    std::atomic<void *> region{nullptr};
    // Settled by the first publish. Only stopWatching clears the two version flags; registering a
    // region again keeps them.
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
    std::optional<ShadowUpdate> pending;
    uint64_t heldSeq = 0; // the wrapped update the reader is decoding, 0 = none
    bool running = false;
    pthread_t thread{};

    // Reader thread only (cleared by the lifecycle calls after the thread stopped).
    DiffState diff;
    // The trees decoded so far no longer match what the extension committed
    // (a frame was lost, a decode failed, the state was cleared): a frame
    // built on reuse records cannot be resolved until a full frame arrives.
    bool needFullFrame = true;

    // Trees the main queue replaced, released on the reader thread (guarded
    // by 'mutex'): freeing a whole screen of nodes is work the main thread
    // need not do.
    std::vector<FerroUITree> graveyard;

    // Apart from 'mutex', so that the hook can be swapped without touching the mailbox. The reader
    // copies the hook under this lock and runs it after letting go.
    std::mutex hookMutex;
    std::function<void()> readerHook;

    // Bumped from the main, reader and hand-off threads. Nothing is ordered by them, so relaxed
    // increments are enough.
    std::atomic<uint64_t> parked{0}, rejected{0}, replaced{0}, decoded{0}, dropped{0}, reuseMisses{0}, fullFrameRequests{0},
        applied{0}, lostEvents{0};
};

ReaderState &state()
{
    static ReaderState *s = new ReaderState; // outlives every thread and main-queue step
    return *s;
}

// ---- the apply step (main queue) ------------------------------------------------------

void applyTree(const FerroUITree &tree, bool isNav, bool sameChrome, bool stackAfterOther)
{
    auto services = elementServices();
    state().applied.fetch_add(1, std::memory_order_relaxed);
    if (services->onTreePostedToMain) services->onTreePostedToMain();
    if (services->companionSessionActive && services->companionSessionActive()) return;

    FerroUIBridge &ui = FerroUIBridge::shared();
    // Read before the bridge is made active: an outgoing screen is kept only if one was already
    // showing.
    bool wasActive = ui.isActive();
    ui.setIsActive(true);
    if (isNav && !sameChrome) {
        if (wasActive && ui.currentTree()) {
            int64_t key = ui.screenKey.get();
            // Has to happen before setCurrentTree below, which replaces the tree being saved here.
            ui.outgoingScreen.set(FerroUIBridge::OutgoingScreen{*ui.currentTree(), key, ui.pendingTransition.get()});
            // The key stops an old timer from clearing a newer screen. Leaving screen 4 stores key
            // 4 and moves on to 5; if half a second later screen 5 is left too, key 5 is stored,
            // and the first timer finds 5 instead of 4 and does nothing.
            MainQueue::asyncAfter(std::chrono::milliseconds(1000), [key] {
                FerroUIBridge &bridge = FerroUIBridge::shared();
                const auto &out = bridge.outgoingScreen.get();
                if (out && out->key == key) bridge.outgoingScreen.set(std::nullopt);
            });
        }
        ui.screenKey.set(ui.screenKey.get() + 1);
    }
    if (stackAfterOther && services->resetNavigation) services->resetNavigation();
    // Holding the old tree here keeps its nodes from being freed inside setCurrentTree, so that
    // they can be handed to the reader thread.
    std::optional<FerroUITree> replaced = ui.currentTree();
    ui.setCurrentTree(tree);
    if (replaced) {
        ReaderState &s = state();
        // When the graveyard already holds four trees, 'replaced' is released at the end of the
        // function instead, after this lock is gone.
        std::lock_guard<std::mutex> lock(s.mutex);
        // Only while a reader runs to empty it; else the main thread frees it.
        if (s.running && s.graveyard.size() < 4) {
            s.graveyard.push_back(std::move(*replaced));
            s.readerCond.notify_all();
        }
    }
    // The first tree shown after a reload ends the reloading state.
    if (ui.isReloading.get()) ui.isReloading.set(false);
}

// ---- the reader thread ------------------------------------------------------------------

void requestFullFrameNow(const char *why)
{
    auto *r = static_cast<FrvnElementRegion *>(state().region.load());
    if (!r) return;
    uint32_t epoch = __atomic_add_fetch(&r->force_full_epoch, 1, __ATOMIC_RELAXED);
    state().fullFrameRequests.fetch_add(1, std::memory_order_relaxed);
    consoleLog(std::string("FerroElementBridge: ") + why + " — requesting a full frame (force_full_frame_epoch=" +
               std::to_string(epoch) + ")");
}

// Decodes one update, returns its buffer, and then either posts the tree or drops the frame and
// asks for a full one. Runs on the reader thread, the only one that touches 'diff' while it is
// running.
void processUpdate(ShadowUpdate &u)
{
    ReaderState &s = state();
    DecodeResult result;
    // Such a frame is not even decoded, since its records would be looked up in the wrong tree. A
    // frame without reuse records passes whatever the flag says, which is how the reader recovers.
    bool refused = u.hasReuse && s.needFullFrame;
    if (!refused) {
        result = readTreeFromFlatBuffer(u.flat, u.flatSize, u.prop, u.propSize, u.typeTable, u.nodeCount,
                                        s.diff.previousTree ? &*s.diff.previousTree : nullptr);
    }
    // The tree owns everything it needs now: give a lent buffer back.
    if (u.wrapped) {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Done for refused frames as well: the hand-off waits for this without a timeout and would
        // otherwise hang.
        if (s.heldSeq == u.seq) s.heldSeq = 0;
        s.handoffCond.notify_all();
    }
    // Frees the copied bytes before the diff. 'u.flat' and 'u.prop' must not be read from here on.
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
        // The extension goes on building on this frame, while the reader still has the one before
        // it. If frame 7 is dropped here, frame 8 with reuse records is refused and asks again; a
        // full frame 9 is decoded and clears the flag.
        s.needFullFrame = true;
        requestFullFrameNow((std::to_string(result.reuseMisses) + " reuse record(s) unresolved; frame dropped").c_str());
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
    // Stack to stack or tabs to tabs counts as the same chrome, and a navigation then keeps the
    // screen key and saves no outgoing screen. Tabs to stack gives false here and true for
    // 'stackAfterOther', which resets the navigation; so does a stack with no root before it.
    // Stack to tabs gives false for both.
    bool sameChrome = oldType && ((*oldType == kRootStack && newType == kRootStack) ||
                                  (*oldType == kRootTabs && newType == kRootTabs));
    bool stackAfterOther = newType == kRootStack && (!oldType || *oldType != kRootStack);
    FerroUITree shown = diffAndRecord(s.diff, tree, u.isNav, sameChrome);
    bool isNav = u.isNav;
    // The closure owns the tree and the flags, because it may run long after this update is gone.
    MainQueue::async([shown = std::move(shown), isNav, sameChrome, stackAfterOther] {
        applyTree(shown, isNav, sameChrome, stackAfterOther);
    });
}

// The reader's loop: sleep until there is an update, a tree to release or a stop, and do the slow
// work with 'mutex' released.
void *shadowThreadLoop(void *)
{
    ReaderState &s = state();
    for (;;) {
        ShadowUpdate u;
        std::vector<FerroUITree> dead;
        {
            std::unique_lock<std::mutex> lock(s.mutex);
            s.readerCond.wait(lock, [&] { return s.pending.has_value() || !s.running || !s.graveyard.empty(); });
            // Only swapped out under the lock; the nodes are destroyed after it is released, so
            // the main thread does not wait for that.
            dead.swap(s.graveyard);
            // A stop comes before a parked update, which stays in the slot for emptyPendingSlot to
            // discard.
            if (!s.running) break;
            if (!s.pending) {
                lock.unlock();
                dead.clear();
                continue;
            }
            // Emptying the slot and setting 'heldSeq' happen under one lock. Otherwise
            // waitForLentBuffers could find the lent buffer in neither place and let the extension
            // overwrite it before it is decoded.
            u = std::move(*s.pending);
            s.pending.reset();
            if (u.wrapped) s.heldSeq = u.seq;
            s.handoffCond.notify_all(); // the slot is free
        }
        dead.clear();
        auto services = elementServices();
        // This callback and the hook below run on the reader thread with no lock held. They must
        // not call the lifecycle functions, which would join the thread they run on, and a lent
        // buffer stays in use for as long as they take.
        if (services->onTreeUpdateReceived) services->onTreeUpdateReceived();
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> lock(s.hookMutex);
            hook = s.readerHook;
        }
        if (hook) hook();
        processUpdate(u);
    }
    return nullptr;
}

// Caller holds 'registration'.
void ensureShadowThread()
{
    ReaderState &s = state();
    // Held across pthread_create, so the new thread cannot look at the mailbox before 'running'
    // and 'thread' are settled.
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.running) return;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Decoding and diffing recurse once per tree level.
    pthread_attr_setstacksize(&attr, 8u << 20);
    s.running = true;
    if (pthread_create(&s.thread, &attr, shadowThreadLoop, nullptr) != 0) {
        // The frame is then still parked, and nothing waits for it because the waits also end when
        // 'running' is false. The next hand-off tries to start the thread again.
        s.running = false;
        consoleLog("FerroElementBridge: could not start the reader thread");
    } else {
        pthread_setname_np(s.thread, "element-reader");
    }
    pthread_attr_destroy(&attr);
}

// Caller holds 'registration'. A decode in progress finishes (and its result
// is still posted) before this returns.
void stopShadowThread()
{
    ReaderState &s = state();
    pthread_t thread;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.running) return;
        s.running = false;
        thread = s.thread;
        s.readerCond.notify_all();
    }
    // Joined after 'mutex' is released, since the reader needs that lock to give back its buffer
    // and to see the stop.
    pthread_join(thread, nullptr);
}

// Caller holds 'registration' and the thread is stopped.
void emptyPendingSlot()
{
    ReaderState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.pending.reset();
    s.heldSeq = 0;
    s.handoffCond.notify_all();
}

// Caller holds 'registration'. Returns once no buffer lent by an earlier
// hand-off is parked or being decoded: the extension writes the pair that is
// not active next, and that may be exactly such a buffer. Runs before every
// return of a hand-off, whichever mode the frame was written in.
void waitForLentBuffers(uint64_t ownSeq)
{
    ReaderState &s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    // The caller's own frame may stay, as it lies in the active pair. If lent frame 5 is being
    // decoded when 6 is parked, this waits until 5 is done but not for 6. With 'ownSeq' 0 no frame
    // is exempt. Without a running reader nothing would ever signal, hence the first test.
    s.handoffCond.wait(lock, [&] {
        bool heldOk = s.heldSeq == 0 || s.heldSeq == ownSeq;
        bool pendingOk = !s.pending || !s.pending->wrapped || s.pending->seq == ownSeq;
        return !s.running || (heldOk && pendingOk);
    });
}

// Starts no thread: it stops the reader and clears its state, and the next hand-off starts it
// again through ensureShadowThread. The stop comes first because the reader uses 'diff' and
// 'needFullFrame' without a lock.
void startWatchingLocked()
{
    ReaderState &s = state();
    stopShadowThread();
    s.diff.clear();
    emptyPendingSlot();
    s.needFullFrame = true;
}

// Caller holds 'registration'. Builds the update, makes sure a reader runs, parks the update and
// returns once the extension may write its next frame.
void postTreeUpdateLocked(FerroElementBridge::FrameBuffers frame)
{
    ReaderState &s = state();
    ShadowUpdate u;
    u.wrapped = frame.wrap;
    if (frame.wrap) {
        // Lent bytes are only pointed at; the wait at the end of this function and of later
        // hand-offs keeps them from being overwritten too early.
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
    // Taken at the hand-off and not at the decode, so the mark goes with the frame being published
    // now.
    u.isNav = FerroUIBridge::shared().takeNavigationPending();
    u.seq = ++s.nextSeq;
    // Kept aside because 'u' is moved into the slot before the number is needed again.
    const uint64_t seq = u.seq;

    ensureShadowThread();
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        if (u.hasReuse) {
            // Its reuse records name nodes of the frame still waiting in the
            // slot: that one must be decoded first, not replaced.
            s.readerCond.notify_all();
            // It is enough that the reader has taken the earlier frame, since it decodes one at a
            // time and in order.
            s.handoffCond.wait(lock, [&] { return !s.pending || !s.running; });
        }
        // Only a full frame gets here with the slot taken while the reader runs. If full frame 10
        // is still parked when full frame 11 arrives, 10 is overwritten and never decoded, so a
        // slow reader skips to the latest state.
        if (s.pending) s.replaced.fetch_add(1, std::memory_order_relaxed);
        s.pending = std::move(u);
        s.parked.fetch_add(1, std::memory_order_relaxed);
        s.readerCond.notify_all();
    }
    // Called outside the block above because it locks 'mutex' itself.
    waitForLentBuffers(seq);
}

// Acquire order keeps the reads that follow from being moved ahead of this one; the extension
// writes these fields too.
uint32_t loadU32(const uint32_t *p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }

// Turns the extension's int answer into a bool and counts a zero as a lost event.
bool countPost(int queued)
{
    if (!queued) state().lostEvents.fetch_add(1, std::memory_order_relaxed);
    return queued != 0;
}

// Called before the event is sent, so that the interaction's start is noted before PHP can react
// to it. Only press, long press, text change and toggle go through here.
void noteInteraction(uint32_t callbackId, std::string_view type)
{
    auto services = elementServices();
    if (services->onInteractionStart) services->onInteractionStart(callbackId, type);
}

} // namespace

// ---- lifecycle ----------------------------------------------------------------------------

void FerroElementBridge::registerRegion(void *region)
{
    ReaderState &s = state();
    std::lock_guard<std::mutex> lock(s.registration);
    // The state cleared next makes the reader insist on a full first frame; one with reuse records
    // is refused and triggers the request itself.
    s.region.store(region);
    startWatchingLocked();
    consoleLog("FerroElementBridge: region registered at " + hexAddress(region));
}

void FerroElementBridge::unregisterRegion()
{
    ReaderState &s = state();
    std::lock_guard<std::mutex> lock(s.registration);
    // The reader is joined before the region is cleared and before this returns, because it may
    // still be reading a lent buffer or raising the region's counter.
    stopShadowThread();
    emptyPendingSlot();
    s.region.store(nullptr);
    s.diff.previousTree.reset();
    s.needFullFrame = true;
    consoleLog("FerroElementBridge: region unregistered");
}

void FerroElementBridge::startWatching()
{
    std::lock_guard<std::mutex> lock(state().registration);
    startWatchingLocked();
    // Asked for at once: a next frame with reuse records could not be resolved against the emptied
    // state.
    requestFullFrameNow("reader state cleared");
}

void FerroElementBridge::stopWatching(bool preserveTree)
{
    ReaderState &s = state();
    {
        std::lock_guard<std::mutex> lock(s.registration);
        startWatchingLocked();
        // The next publish compares the format version again, which also lifts an earlier
        // mismatch.
        s.versionChecked = false;
        s.versionMismatch = false;
        requestFullFrameNow("reader stopped");
    }
    if (!preserveTree) {
        // Posted after the reader was joined, so a tree from its last decode is already in the
        // queue ahead of this clearing step. With 'preserveTree' the last screen stays up.
        MainQueue::async([] {
            FerroUIBridge &ui = FerroUIBridge::shared();
            ui.setIsActive(false);
            ui.setCurrentTree(std::nullopt);
        });
    }
}

void FerroElementBridge::requestFullFrame()
{
    std::lock_guard<std::mutex> lock(state().registration);
    requestFullFrameNow("full frame asked for");
}

void *FerroElementBridge::registeredRegion() { return state().region.load(); }

// ---- hand-off ---------------------------------------------------------------------------------

std::vector<std::string> FerroElementBridge::readTypeTable(const void *region)
{
    return readRegionTypeTable(region);
}

void FerroElementBridge::postTreeUpdate(FrameBuffers frame)
{
    std::lock_guard<std::mutex> lock(state().registration);
    if (!frame.flat || frame.flatSize == 0) {
        // Nothing is parked, but the caller may still go on to write into a buffer lent earlier.
        // The 0 stands for no frame of its own.
        waitForLentBuffers(0);
        return;
    }
    postTreeUpdateLocked(std::move(frame));
}

void FerroElementBridge::postTreeUpdateFromRegion()
{
    ReaderState &s = state();
    std::lock_guard<std::mutex> lock(s.registration);
    void *region = s.region.load();
    if (!region) {
        consoleLog("FerroElementBridge: postTreeUpdateFromRegion — no region registered");
        return;
    }
    // Comes before the header is read, because its layout depends on the format version. After a
    // mismatch updates are dropped until stopWatching clears the result.
    if (!s.versionChecked) {
        uint32_t version = frvn_get_format_version();
        if (version == FRVN_FORMAT_VERSION) {
            s.runtimeFlags = frvn_get_runtime_flags();
            char line[128];
            std::snprintf(line, sizeof line, "FerroElementBridge: first publish — format_version=%u runtime_flags=0x%08x",
                          version, s.runtimeFlags);
            consoleLog(line);
        } else {
            consoleLog("FerroElementBridge: FORMAT VERSION MISMATCH — reader expects " +
                       std::to_string(FRVN_FORMAT_VERSION) + " but PHP extension reports " + std::to_string(version) +
                       ". " + "Rebuild libphp.a and this reader from matching sources" + ". Dropping all tree updates.");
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
    // An empty tree is not shown as a blank screen: the last tree stays.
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
        // The product is formed in 64 bits because in 32 a huge node count could wrap round and
        // happen to equal a small flat size. Property bytes without a buffer are refused as well.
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
    // With double buffering the extension writes its next frame into the other pair, so these
    // bytes can be lent. Otherwise they have to be copied before this call returns.
    frame.wrap = (frameFlags & FRVN_FLAG_DOUBLE_BUFFER) != 0;
    // The variant without locking, since 'registration' is already held and std::mutex cannot be
    // taken twice by one thread.
    postTreeUpdateLocked(std::move(frame));
}

// ---- event writers -----------------------------------------------------------------------------

bool FerroElementBridge::sendPressEvent(uint32_t callbackId, uint32_t nodeId)
{
    noteInteraction(callbackId, "press");
    return countPost(frvn_send_press_event(callbackId, nodeId));
}

bool FerroElementBridge::sendLongPressEvent(uint32_t callbackId, uint32_t nodeId)
{
    noteInteraction(callbackId, "long_press");
    return countPost(frvn_send_long_press_event(callbackId, nodeId));
}

bool FerroElementBridge::sendTextChangeEvent(uint32_t callbackId, uint32_t nodeId, std::string_view text)
{
    noteInteraction(callbackId, "text_change");
    // Text travels as pointer and length, since a string_view need not end in a zero byte.
    return countPost(frvn_send_text_change_event(callbackId, nodeId, text.data(), text.size()));
}

bool FerroElementBridge::sendToggleChangeEvent(uint32_t callbackId, uint32_t nodeId, bool value)
{
    noteInteraction(callbackId, "toggle_change");
    return countPost(frvn_send_toggle_change_event(callbackId, nodeId, value ? 1 : 0));
}

bool FerroElementBridge::sendSubmitEvent(uint32_t callbackId, uint32_t nodeId, std::string_view text)
{
    return countPost(frvn_send_submit_event(callbackId, nodeId, text.data(), text.size()));
}

bool FerroElementBridge::sendSliderChangeEvent(uint32_t callbackId, uint32_t nodeId, float value)
{
    return countPost(frvn_send_slider_change_event(callbackId, nodeId, value));
}

bool FerroElementBridge::sendCheckboxChangeEvent(uint32_t callbackId, uint32_t nodeId, bool value)
{
    return countPost(frvn_send_checkbox_change_event(callbackId, nodeId, value ? 1 : 0));
}

bool FerroElementBridge::sendRadioChangeEvent(uint32_t callbackId, uint32_t nodeId, std::string_view value)
{
    return countPost(frvn_send_radio_change_event(callbackId, nodeId, value.data(), value.size()));
}

bool FerroElementBridge::sendSelectChangeEvent(uint32_t callbackId, uint32_t nodeId, std::string_view value)
{
    return countPost(frvn_send_select_change_event(callbackId, nodeId, value.data(), value.size()));
}

bool FerroElementBridge::sendTabChangeEvent(uint32_t callbackId, uint32_t nodeId, uint16_t index)
{
    return countPost(frvn_send_tab_change_event(callbackId, nodeId, index));
}

bool FerroElementBridge::sendSheetDismissEvent(uint32_t callbackId, uint32_t nodeId)
{
    return countPost(frvn_send_sheet_dismiss_event(callbackId, nodeId));
}

bool FerroElementBridge::sendSystemBackEvent() { return countPost(frvn_send_system_back_event()); }

bool FerroElementBridge::sendHotReloadEvent() { return countPost(frvn_send_hot_reload_event()); }

bool FerroElementBridge::sendFerroEvent(std::string_view name, std::string_view json)
{
    return countPost(frvn_send_ferro_event(name.data(), name.size(), json.data(), json.size()));
}

uint64_t FerroElementBridge::lostEventCount() { return state().lostEvents.load(); }

// ---- counters and test hooks ----------------------------------------------------------------------

FerroElementBridge::Stats FerroElementBridge::stats()
{
    // Each counter is loaded on its own, so the figures are no exact snapshot. With the reader
    // idle and nothing discarded by a stop, parked equals replaced plus decoded plus dropped: 10
    // parked may be 2 replaced, 7 decoded and 1 dropped.
    ReaderState &s = state();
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
    // Takes effect from the next update the reader picks up; a copy of the former hook may still
    // be running when this returns.
    std::lock_guard<std::mutex> lock(state().hookMutex);
    state().readerHook = std::move(hook);
}

} // namespace ferro

// ---- C entry points the extension calls --------------------------------------------------------------

extern "C" void FerroElement_RegisterRegion(void *region)
{
    // Stopped here because a stored null means "no region registered" to the rest of the bridge.
    if (!region) {
        ferro::consoleLog("FerroElement_RegisterRegion called with nil region");
        return;
    }
    ferro::consoleLog("FerroElement_RegisterRegion: region at " + ferro::hexAddress(region));
    ferro::FerroElementBridge::registerRegion(region);
}

extern "C" void FerroElement_UnregisterRegion(void)
{
    ferro::consoleLog("FerroElement_UnregisterRegion: region released");
    // Returns only after the reader thread has ended, so the extension must not release the region
    // before then.
    ferro::FerroElementBridge::unregisterRegion();
}

// Blocks the calling thread while the reader still uses a buffer lent by an earlier frame.
extern "C" void FerroElement_PostTreeUpdate(void) { ferro::FerroElementBridge::postTreeUpdateFromRegion(); }

// The older UI region: the app has no reader for it and only notes it.
extern "C" void FerroUI_RegisterRegion(void *region)
{
    if (!region) {
        ferro::consoleLog("FerroUI_RegisterRegion called with nil region");
        return;
    }
    ferro::consoleLog("FerroUI_RegisterRegion: region at " + ferro::hexAddress(region));
}

extern "C" void FerroUI_UnregisterRegion(void) { ferro::consoleLog("FerroUI_UnregisterRegion: region released"); }
