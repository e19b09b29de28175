#include "segment_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

struct FerroSegmentStream {
    GInputStream parent;
    int fd;
    guint64 offset;
    guint64 remaining;
};

struct FerroSegmentStreamClass {
    GInputStreamClass parent_class;
};

G_DEFINE_TYPE(FerroSegmentStream, ferro_segment_stream, G_TYPE_INPUT_STREAM)

gssize segmentRead(GInputStream *stream, void *buffer, gsize count, GCancellable *cancellable, GError **error)
{
    auto *self = reinterpret_cast<FerroSegmentStream *>(stream);
    if (g_cancellable_set_error_if_cancelled(cancellable, error)) {
        return -1;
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

// One chunk, read at once: the caller asked for at most 'count' bytes, so the
// main thread waits for one chunk's read and never for the whole file; a
// worker-thread hop per chunk would cost more than the read itself.
void segmentReadAsync(GInputStream *stream, void *buffer, gsize count, int, GCancellable *cancellable,
                      GAsyncReadyCallback callback, gpointer data)
{
    GTask *task = g_task_new(stream, cancellable, callback, data);
    GError *error = nullptr;
    gssize n = segmentRead(stream, buffer, count, cancellable, &error);
    if (n < 0) {
        g_task_return_error(task, error);
    } else {
        g_task_return_int(task, n);
    }
    g_object_unref(task);
}

gssize segmentReadFinish(GInputStream *, GAsyncResult *result, GError **error)
{
    return g_task_propagate_int(G_TASK(result), error);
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
