#include "segment_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// ---- the outcome of one asynchronous read -----------------------------------------

// What read_finish hands back. A stream has at most one read outstanding, so
// it keeps one of these and fills it again for the next read.
struct FerroSegmentRead {
    GObject parent;
    GObject *source;
    gpointer userData;
    gssize bytes;
    GError *error;
};

struct FerroSegmentReadClass {
    GObjectClass parent_class;
};

gpointer readUserData(GAsyncResult *result) { return reinterpret_cast<FerroSegmentRead *>(result)->userData; }

GObject *readSourceObject(GAsyncResult *result)
{
    GObject *source = reinterpret_cast<FerroSegmentRead *>(result)->source;
    return source ? G_OBJECT(g_object_ref(source)) : nullptr;
}

gboolean readIsTagged(GAsyncResult *, gpointer) { return FALSE; }

void ferro_segment_read_async_result_init(GAsyncResultIface *iface)
{
    iface->get_user_data = readUserData;
    iface->get_source_object = readSourceObject;
    iface->is_tagged = readIsTagged;
}

G_DEFINE_TYPE_WITH_CODE(FerroSegmentRead, ferro_segment_read, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_ASYNC_RESULT, ferro_segment_read_async_result_init))

void segmentReadFinalize(GObject *object)
{
    g_clear_error(&reinterpret_cast<FerroSegmentRead *>(object)->error);
    G_OBJECT_CLASS(ferro_segment_read_parent_class)->finalize(object);
}

void ferro_segment_read_class_init(FerroSegmentReadClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = segmentReadFinalize;
}

void ferro_segment_read_init(FerroSegmentRead *self)
{
    self->source = nullptr;
    self->userData = nullptr;
    self->bytes = 0;
    self->error = nullptr;
}

// ---- the stream ------------------------------------------------------------------------

struct FerroSegmentStream;

// Delivers finished reads on the main context of the thread that asked.
struct CompletionSource {
    GSource source;
    FerroSegmentStream *stream; // the stream destroys the source before it goes
};

struct FerroSegmentStream {
    GInputStream parent;
    int fd;
    guint64 offset;
    guint64 remaining;

    // Bytes read ahead for small asynchronous reads, not handed over yet.
    char *ahead;
    gsize aheadStart, aheadEnd;

    CompletionSource *completion;
    GMainContext *context;      // where 'completion' is attached
    FerroSegmentRead *finished; // the read waiting for its callback
    FerroSegmentRead *spare;    // an outcome nobody holds, for the next read
    bool delivering;
    GAsyncReadyCallback callback;
};

struct FerroSegmentStreamClass {
    GInputStreamClass parent_class;
};

G_DEFINE_TYPE(FerroSegmentStream, ferro_segment_stream, G_TYPE_INPUT_STREAM)

// What one main-loop step hands over before the loop gets its turn again: a
// reader asking for small chunks gets many of them per step, while the main
// thread still never spends long in one, whatever the reader does with them.
constexpr gssize kBytesPerStep = 1024 * 1024;
constexpr gint64 kMicrosecondsPerStep = 2000;

// Small asynchronous reads (the web view asks for 8 KiB) are served from one
// file read of this size.
constexpr gsize kReadAhead = 256 * 1024;

gssize takeAhead(FerroSegmentStream *self, void *buffer, gsize count)
{
    gsize n = std::min(count, self->aheadEnd - self->aheadStart);
    std::memcpy(buffer, self->ahead + self->aheadStart, n);
    self->aheadStart += n;
    return static_cast<gssize>(n);
}

gssize segmentRead(GInputStream *stream, void *buffer, gsize count, GCancellable *cancellable, GError **error)
{
    auto *self = reinterpret_cast<FerroSegmentStream *>(stream);
    if (g_cancellable_set_error_if_cancelled(cancellable, error)) {
        return -1;
    }
    if (self->aheadStart < self->aheadEnd && count > 0) {
        return takeAhead(self, buffer, count);
    }
    if (self->remaining == 0 || count == 0) {
        return 0;
    }
    std::size_t want = static_cast<std::size_t>(std::min<guint64>(count, self->remaining));
    ssize_t n;
    do {
        n = ::pread(self->fd, buffer, want, static_cast<off_t>(self->offset));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        int saved = errno;
        g_set_error(error, G_IO_ERROR, g_io_error_from_errno(saved), "Reading the asset failed: %s",
                    std::strerror(saved));
        return -1;
    }
    if (n == 0) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "The asset ended before its announced length");
        return -1;
    }
    self->offset += static_cast<guint64>(n);
    self->remaining -= static_cast<guint64>(n);
    return n;
}

gssize segmentReadAhead(FerroSegmentStream *self, void *buffer, gsize count, GCancellable *cancellable, GError **error)
{
    GInputStream *stream = G_INPUT_STREAM(self);
    if (self->aheadStart < self->aheadEnd || count >= kReadAhead || self->remaining <= count) {
        return segmentRead(stream, buffer, count, cancellable, error);
    }
    if (!self->ahead) {
        self->ahead = static_cast<char *>(g_malloc(kReadAhead));
    }
    gssize n = segmentRead(stream, self->ahead, kReadAhead, cancellable, error);
    if (n <= 0) {
        return n;
    }
    self->aheadStart = 0;
    self->aheadEnd = static_cast<gsize>(n);
    return takeAhead(self, buffer, count);
}

FerroSegmentRead *takeResult(FerroSegmentStream *self)
{
    FerroSegmentRead *result = self->spare;
    self->spare = nullptr;
    if (!result) {
        result = static_cast<FerroSegmentRead *>(g_object_new(ferro_segment_read_get_type(), nullptr));
    }
    return result;
}

// Kept for the next read unless someone still holds it.
void recycle(FerroSegmentStream *self, FerroSegmentRead *result)
{
    if (G_OBJECT(result)->ref_count == 1 && !self->spare) {
        g_clear_error(&result->error);
        self->spare = result;
    } else {
        result->source = nullptr;
        g_object_unref(result);
    }
}

// Hands over finished reads: the reader's callback usually asks for the next
// chunk at once, and that one is handed over in the same step, within the
// step's budget; the rest waits for the next step. A callback never runs
// inside the read_async call that asked for it.
gboolean completionDispatch(GSource *source, GSourceFunc, gpointer)
{
    FerroSegmentStream *self = reinterpret_cast<CompletionSource *>(source)->stream;
    g_source_set_ready_time(source, -1);
    g_object_ref(self);
    self->delivering = true;
    gssize handed = 0;
    const gint64 until = g_source_get_time(source) + kMicrosecondsPerStep;
    while (self->finished && handed < kBytesPerStep && (handed == 0 || g_get_monotonic_time() < until)) {
        FerroSegmentRead *result = self->finished;
        self->finished = nullptr;
        handed += std::max<gssize>(result->bytes, 0);
        self->callback(G_OBJECT(self), G_ASYNC_RESULT(result), result->userData);
        recycle(self, result);
    }
    self->delivering = false;
    if (self->finished) {
        g_source_set_ready_time(source, 0);
    }
    g_object_unref(self);
    return G_SOURCE_CONTINUE;
}

GSourceFuncs kCompletionFuncs = {nullptr, nullptr, completionDispatch, nullptr, nullptr, nullptr};

// A read of a chunk at once on the caller's thread (the worker-thread hop per
// chunk would cost more than the read of a file's chunk), small ones out of a
// larger read of the file, handed back from the caller's main context without
// a task and a fresh main-loop source per chunk.
void segmentReadAsync(GInputStream *stream, void *buffer, gsize count, int priority, GCancellable *cancellable,
                      GAsyncReadyCallback callback, gpointer data)
{
    auto *self = reinterpret_cast<FerroSegmentStream *>(stream);
    GMainContext *context = g_main_context_get_thread_default();
    if (!context) {
        context = g_main_context_default();
    }
    if (self->completion && context != self->context) {
        // Another thread's context: a task delivers this one.
        GTask *task = g_task_new(stream, cancellable, callback, data);
        GError *error = nullptr;
        gssize n = segmentRead(stream, buffer, count, cancellable, &error);
        if (n < 0) {
            g_task_return_error(task, error);
        } else {
            g_task_return_int(task, n);
        }
        g_object_unref(task);
        return;
    }
    if (!self->completion) {
        GSource *source = g_source_new(&kCompletionFuncs, sizeof(CompletionSource));
        reinterpret_cast<CompletionSource *>(source)->stream = self;
        g_source_set_static_name(source, "ferro segment stream");
        g_source_attach(source, context);
        self->completion = reinterpret_cast<CompletionSource *>(source);
        self->context = g_main_context_ref(context);
    }
    GSource *source = &self->completion->source;
    if (g_source_get_priority(source) != priority) {
        g_source_set_priority(source, priority);
    }
    FerroSegmentRead *result = takeResult(self);
    result->source = G_OBJECT(self);
    result->userData = data;
    result->bytes = segmentReadAhead(self, buffer, count, cancellable, &result->error);
    self->callback = callback;
    self->finished = result;
    if (!self->delivering) {
        g_source_set_ready_time(source, 0);
    }
}

gssize segmentReadFinish(GInputStream *, GAsyncResult *result, GError **error)
{
    if (G_IS_TASK(result)) {
        return g_task_propagate_int(G_TASK(result), error);
    }
    auto *read = reinterpret_cast<FerroSegmentRead *>(result);
    if (read->error) {
        g_propagate_error(error, read->error);
        read->error = nullptr;
        return -1;
    }
    return read->bytes;
}

gboolean segmentClose(GInputStream *stream, GCancellable *, GError **)
{
    auto *self = reinterpret_cast<FerroSegmentStream *>(stream);
    if (self->fd >= 0) {
        ::close(self->fd);
        self->fd = -1;
    }
    return TRUE;
}

void segmentFinalize(GObject *object)
{
    auto *self = reinterpret_cast<FerroSegmentStream *>(object);
    if (self->fd >= 0) {
        ::close(self->fd);
        self->fd = -1;
    }
    g_free(self->ahead);
    if (self->completion) {
        g_source_destroy(&self->completion->source);
        g_source_unref(&self->completion->source);
        g_main_context_unref(self->context);
    }
    for (FerroSegmentRead *result : {self->finished, self->spare}) {
        if (result) {
            result->source = nullptr;
            g_object_unref(result);
        }
    }
    G_OBJECT_CLASS(ferro_segment_stream_parent_class)->finalize(object);
}

void ferro_segment_stream_class_init(FerroSegmentStreamClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = segmentFinalize;
    G_INPUT_STREAM_CLASS(klass)->read_fn = segmentRead;
    G_INPUT_STREAM_CLASS(klass)->close_fn = segmentClose;
    G_INPUT_STREAM_CLASS(klass)->read_async = segmentReadAsync;
    G_INPUT_STREAM_CLASS(klass)->read_finish = segmentReadFinish;
}

void ferro_segment_stream_init(FerroSegmentStream *self)
{
    self->fd = -1;
    self->offset = 0;
    self->remaining = 0;
    self->ahead = nullptr;
    self->aheadStart = 0;
    self->aheadEnd = 0;
    self->completion = nullptr;
    self->context = nullptr;
    self->finished = nullptr;
    self->spare = nullptr;
    self->delivering = false;
    self->callback = nullptr;
}

} // namespace

namespace ferro {

GInputStream *newSegmentStream(int fd, std::uint64_t offset, std::uint64_t length)
{
    auto *self = static_cast<FerroSegmentStream *>(g_object_new(ferro_segment_stream_get_type(), nullptr));
    self->fd = fd;
    self->offset = offset;
    self->remaining = length;
    return G_INPUT_STREAM(self);
}

} // namespace ferro
