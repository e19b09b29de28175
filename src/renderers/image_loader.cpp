/*
 * Loads pictures from app files, data: URLs and the network, decodes them for the size they are
 * drawn at and hands them out as textures. load() registers a waiter, then joins a running job
 * with the same key or starts one. Files and data: URLs go straight to a worker; downloads run on
 * the main context and send only their decoding there. Results return to complete() on the main
 * thread, which makes the texture, caches it and calls the waiters. Jobs, waiters and counters
 * belong to the main thread, while the memory cache is shared with the workers under cacheMutex.
 */
#include "image_loader.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "app_paths.h"
#include "gobject_ref.h"
#include "main_queue.h"
#include "url_redaction.h"

namespace ferro {

namespace {

// Adds the time until the end of the scope to a counter.
class MainThreadTimer {
public:
    explicit MainThreadTimer(uint64_t &total) : total_(total), start_(std::chrono::steady_clock::now()) {}
    ~MainThreadTimer()
    {
        total_ += uint64_t(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count());
    }

private:
    uint64_t &total_;
    std::chrono::steady_clock::time_point start_;
};

// The budget counts decoded pixels, rowstride times height, not file sizes: a 1000 by 1000 picture
// with alpha takes about 4,000,000 bytes of it.
constexpr std::size_t kMemoryBudget = 96u << 20;
constexpr std::size_t kDiskCacheBytes = 64u << 20;
// One step of file reading, downloading and decoding. The worker loops look at the cancellable
// once per step, so a larger step reacts later.
constexpr std::size_t kChunk = 64u << 10;

std::string mib(uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// How a source shows in a failure's reason: URLs without their secrets,
// data: URLs by their head only.
std::string shownSource(const ImageSource &source)
{
    switch (source.kind) {
    case ImageSourceKind::remote:
        return redactedURLForLog(source.location);
    case ImageSourceKind::data:
        return source.location.substr(0, std::min<std::size_t>(source.location.find(','), 40)) + ",...";
    default:
        return source.location;
    }
}

// What a worker hands back: decoded pixels (wrapped as a texture on the
// main thread), a texture already in the cache, or why it failed.
struct Outcome {
    // Set for local files only; the other sources are cached under the job's own key.
    std::string cacheKey;
    GRef<GdkPixbuf> pixbuf;
    GRef<GdkTexture> hit;
    std::string error; // empty: success (or cancelled, see below)
    bool cancelled = false;
};

struct SizeCheck {
    PixelSize target;
    ImageFit fit;
    uint64_t maxPixels;
    PixelSize natural;
    bool tooLarge = false;
};

// Runs inside the loader's write or close call, once the header has given the size, so the
// SizeCheck on decodePicture()'s stack is still alive.
void onSizePrepared(GdkPixbufLoader *loader, int width, int height, gpointer data)
{
    auto *check = static_cast<SizeCheck *>(data);
    check->natural = {width, height};
    if (!pixelsWithinCap(width, height, check->maxPixels)) {
        // A zero size makes every loader stop before it allocates.
        check->tooLarge = true;
        gdk_pixbuf_loader_set_size(loader, 0, 0);
        return;
    }
    const PixelSize wanted = decodeSize({width, height}, check->target, check->fit);
    if (wanted.width != width || wanted.height != height) {
        gdk_pixbuf_loader_set_size(loader, wanted.width, wanted.height);
    }
}

// Decodes at the drawn size; the header's size is checked before any
// pixel is allocated. Worker thread.
Outcome decodePicture(const guint8 *data, std::size_t size, PixelSize target, ImageFit fit, const ImageLimits &limits,
                      GCancellable *cancel)
{
    Outcome out;
    if (!pictureLooksComplete(std::string_view(reinterpret_cast<const char *>(data), size))) {
        out.error = "is truncated; not drawn";
        return out;
    }
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
    SizeCheck check{target, fit, limits.maxPixels, {}};
    g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &check);
    GError *error = nullptr;
    bool ok = true;
    // Fed in steps so that a cancel or an oversized header ends the work early instead of after
    // the whole picture.
    for (std::size_t at = 0; at < size && ok; at += kChunk) {
        if (g_cancellable_is_cancelled(cancel)) {
            out.cancelled = true;
            break;
        }
        ok = gdk_pixbuf_loader_write(loader, data + at, std::min(kChunk, size - at), &error);
        if (check.tooLarge) {
            break;
        }
    }
    g_clear_error(&error);
    // Closed on every path, also after a failed write or a cancel: GdkPixbuf expects a loader to
    // be closed before its last reference goes. Closing can itself fail, so the picture counts as
    // good only after it.
    const bool closed = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr);
    if (check.tooLarge) {
        out.error = "picture of " + std::to_string(check.natural.width) + "x" + std::to_string(check.natural.height) +
                    " pixels is over the cap of " + std::to_string(limits.maxPixels) + " pixels; not decoded";
    } else if (!out.cancelled) {
        GdkPixbuf *pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        if (!ok || !closed || !pixbuf) {
            out.error = std::string("could not be decoded") + (error ? std::string(" (") + error->message + ")" : "");
        } else {
            out.pixbuf = GRef<GdkPixbuf>(static_cast<GdkPixbuf *>(g_object_ref(pixbuf)));
        }
    }
    g_clear_error(&error);
    g_object_unref(loader);
    return out;
}

} // namespace

struct ImageLoader::Impl {
    // One load of a key, however many waiters share it. The main thread and the worker both hold
    // it by shared_ptr; the worker reads source, target, fit and body, none of which change once
    // it has the job.
    struct Job {
        std::string key;
        ImageSource source;
        PixelSize target;
        ImageFit fit;
        GRef<GCancellable> cancel{g_cancellable_new()};
        guint deadline = 0;
        bool timedOut = false;
        GByteArray *body = nullptr;
        ~Job()
        {
            // The timer keeps a raw pointer to the job, so it may not outlive it.
            if (deadline) {
                g_source_remove(deadline);
            }
            if (body) {
                g_byte_array_unref(body);
            }
        }
    };
    using JobPtr = std::shared_ptr<Job>;

    // One caller of load(). It is dropped either by leave(), when its cancellable fires, or by
    // complete(), and its callback runs only in the latter case.
    struct Waiter {
        std::string key;
        GRef<GCancellable> cancellable;
        gulong handler = 0;
        Done done;
    };

    ImageLoader &owner;
    GThreadPool *pool = nullptr;
    SoupSession *session = nullptr;
    SoupCache *diskCache = nullptr;
    bool dumpQueued = false;

    // Main thread only.
    LoadCoalescer coalescer;
    // The current job of each key. complete() compares against it, so a job that was cancelled or
    // replaced cannot reach the waiters of a newer one.
    std::unordered_map<std::string, JobPtr> jobs;
    std::unordered_map<uint64_t, Waiter> waiters;
    uint64_t nextWaiter = 1;
    // A local source's load key -> the cache key of its last decode, so
    // that a hit shows at once while the file is checked again.
    std::unordered_map<std::string, std::string> lastLocal;
    ImageLoaderStats counts;

    // Shared with the workers.
    std::mutex cacheMutex;
    ByteBudgetCache<GRef<GdkTexture>> memory{kMemoryBudget};

    explicit Impl(ImageLoader &o) : owner(o)
    {
        // One processor is left for the main thread, within 2 to 4 workers: 1 or 2 processors give
        // 2, 4 give 3, 16 give 4.
        const int workers = std::clamp(int(g_get_num_processors()) - 1, 2, 4);
        pool = g_thread_pool_new(
            [](gpointer task, gpointer) {
                auto *work = static_cast<std::function<void()> *>(task);
                (*work)();
                delete work;
            },
            nullptr, workers, FALSE, nullptr);
    }

    // The pool passes a plain pointer, so the task travels as a heap-allocated function, which the
    // pool's thread deletes after running it.
    void onWorker(std::function<void()> work)
    {
        g_thread_pool_push(pool, new std::function<void()>(std::move(work)), nullptr);
    }

    std::vector<std::string> localFolders() const
    {
        return {AppPaths::documentsDir(), AppPaths::supportDir(), AppPaths::bundleDir(), AppPaths::tempDir()};
    }

    // Returns a reference of its own, copied while the lock is held: the pointer from get() leads
    // into the cache, and the entry may go as soon as the lock does.
    GRef<GdkTexture> cachedTexture(const std::string &key)
    {
        std::lock_guard lock(cacheMutex);
        const GRef<GdkTexture> *t = memory.get(key);
        return t ? *t : GRef<GdkTexture>();
    }

    // ---- waiters ---------------------------------------------------------

    static void onWaiterCancelled(GCancellable *, gpointer data)
    {
        // Inside g_cancellable_cancel (main thread): the handler may not
        // disconnect itself, so it only forgets the waiter.
        const uint64_t id = GPOINTER_TO_SIZE(data);
        shared().impl_->leave(id);
    }

    void leave(uint64_t id)
    {
        auto it = waiters.find(id);
        if (it == waiters.end()) {
            return;
        }
        const std::string key = it->second.key;
        it->second.handler = 0;
        waiters.erase(it);
        // True here ends the job: it is cancelled and taken out of jobs, so a later load of the
        // same key starts afresh, and what the old one still delivers is dropped in complete().
        if (coalescer.leave(key, id)) {
            if (auto job = jobs.find(key); job != jobs.end()) {
                g_cancellable_cancel(job->second->cancel.get());
                jobs.erase(job);
            }
        }
    }

    // ---- one load --------------------------------------------------------

    void start(const JobPtr &job)
    {
        ++counts.loadsStarted;
        switch (job->source.kind) {
        case ImageSourceKind::local:
            startLocal(job);
            break;
        case ImageSourceKind::data:
            startData(job);
            break;
        case ImageSourceKind::remote:
            startRemote(job);
            break;
        default:
            break;
        }
    }

    void startLocal(const JobPtr &job)
    {
        // Folders and limits are copied on the main thread, so a later setLimits() does not touch
        // a file already queued.
        const std::vector<std::string> folders = localFolders();
        const ImageLimits limits = owner.limits_;
        onWorker([this, job, folders, limits] {
            Outcome out = readLocal(job->source.location, folders, job->target, job->fit, limits, job->cancel.get());
            MainQueue::async([this, job, out = std::move(out)]() mutable { complete(job, std::move(out)); });
        });
    }

    // Worker thread: the file checked, read and decoded, or the cached
    // decode of the same file.
    Outcome readLocal(const std::string &path, const std::vector<std::string> &folders, PixelSize target, ImageFit fit,
                      const ImageLimits &limits, GCancellable *cancel)
    {
        Outcome out;
        std::optional<std::string> canonical = confinedPath(path, folders);
        if (!canonical) {
            // The path was turned down; this extra stat() only chooses the reason to give, a file
            // that cannot be reached or one outside the folders.
            struct stat st {};
            out.error = ::stat(path.c_str(), &st) != 0 ? std::string("cannot be read (") + std::strerror(errno) + ")"
                                                       : "is outside the app's folders; not read";
            return out;
        }
        struct stat st {};
        if (::stat(canonical->c_str(), &st) != 0) {
            out.error = std::string("cannot be read (") + std::strerror(errno) + ")";
            return out;
        }
        if (!S_ISREG(st.st_mode)) {
            out.error = "is not a regular file; not read";
            return out;
        }
        // Non-blocking, so that a file swapped for a FIFO since the check
        // cannot hold the worker; fstat confirms what was opened.
        const int fd = ::open(canonical->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            out.error = std::string("cannot be read (") + std::strerror(errno) + ")";
            return out;
        }
        // Closes the descriptor on every return below, whichever check or read ends the method.
        std::unique_ptr<int, void (*)(int *)> closer(new int(fd), [](int *f) {
            ::close(*f);
            delete f;
        });
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            out.error = "is not a regular file; not read";
            return out;
        }
        if (uint64_t(st.st_size) > limits.maxFileBytes) {
            out.error = "is larger than " + mib(limits.maxFileBytes) + "; not read";
            return out;
        }
        // Time and size come from the open file and go into the key, so an edited file gets a new
        // key and its old decode is no longer found. A time of 2 s and 5 ns becomes 2000000005.
        const int64_t mtime = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        out.cacheKey = localCacheKey(*canonical, mtime, st.st_size, target, fit);
        if (GRef<GdkTexture> hit = cachedTexture(out.cacheKey)) {
            out.hit = hit;
            return out;
        }
        std::vector<guint8> bytes;
        bytes.reserve(std::size_t(st.st_size));
        guint8 buffer[kChunk];
        for (;;) {
            if (g_cancellable_is_cancelled(cancel)) {
                out.cancelled = true;
                return out;
            }
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                out.error = std::string("cannot be read (") + std::strerror(errno) + ")";
                return out;
            }
            if (n == 0) {
                break;
            }
            // The file may have grown since fstat(), so the cap is also checked against what was
            // really read.
            if (bytes.size() + std::size_t(n) > limits.maxFileBytes) {
                out.error = "is larger than " + mib(limits.maxFileBytes) + "; not read";
                return out;
            }
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        Outcome decoded = decodePicture(bytes.data(), bytes.size(), target, fit, limits, cancel);
        decoded.cacheKey = out.cacheKey;
        return decoded;
    }

    void startData(const JobPtr &job)
    {
        const ImageLimits limits = owner.limits_;
        onWorker([this, job, limits] {
            Outcome out;
            const std::string &url = job->source.location;
            // Base64 takes 4 characters for 3 bytes: a longer text is over
            // the cap before it is decoded.
            if (url.size() / 4 * 3 > limits.maxBodyBytes + 3 * 1024) {
                // With a cap of 1 MiB the bound is 1,051,648: a URL of 1,404,000 characters counts
                // as 1,053,000 bytes and is refused. The extra 3 KiB leaves room for the head
                // before the data.
                out.error = "is larger than " + mib(limits.maxBodyBytes) + "; not decoded";
            } else if (GBytes *bytes = soup_uri_decode_data_uri(url.c_str(), nullptr)) {
                gsize size = 0;
                const auto *data = static_cast<const guint8 *>(g_bytes_get_data(bytes, &size));
                if (size > limits.maxBodyBytes) {
                    out.error = "is larger than " + mib(limits.maxBodyBytes) + "; not decoded";
                } else {
                    out = decodePicture(data, size, job->target, job->fit, limits, job->cancel.get());
                }
                g_bytes_unref(bytes);
            } else {
                out.error = "is not a valid data URL";
            }
            MainQueue::async([this, job, out = std::move(out)]() mutable { complete(job, std::move(out)); });
        });
    }

    // ---- downloads (main context) ---------------------------------------

    SoupSession *soup()
    {
        // Made on the first download, so an app that shows only local pictures opens neither the
        // session nor the disk cache.
        if (session) {
            return session;
        }
        const ImageLimits &limits = owner.limits_;
        session = soup_session_new_with_options("timeout", guint(limits.timeoutSeconds), "idle-timeout", 30u,
                                                "user-agent", "Ferrovane", nullptr);
        const std::string dir = AppPaths::cacheDir() + "/images";
        g_mkdir_with_parents(dir.c_str(), 0700);
        diskCache = soup_cache_new(dir.c_str(), SOUP_CACHE_SINGLE_USER);
        soup_cache_set_max_size(diskCache, kDiskCacheBytes);
        soup_cache_load(diskCache);
        soup_session_add_feature(session, SOUP_SESSION_FEATURE(diskCache));
        return session;
    }

    // The state of one download across its asynchronous steps. The pending callback is its only
    // owner, and it ends in fail() or decodeBody(), which delete it: after calling either, a
    // caller may not touch it again. Its share of the job keeps that alive even after leave() has
    // dropped it from jobs.
    struct Call {
        Impl *impl;
        JobPtr job;
        SoupMessage *message = nullptr;
        GInputStream *stream = nullptr;
        ~Call()
        {
            if (stream) {
                g_object_unref(stream);
            }
            if (message) {
                g_object_unref(message);
            }
        }
    };

    void startRemote(const JobPtr &job)
    {
        SoupMessage *message = soup_message_new("GET", job->source.location.c_str());
        if (!message) {
            Outcome out;
            out.error = "is not a valid URL";
            // Posted rather than called, so that the waiter's callback does not run inside its own
            // load().
            MainQueue::async([this, job, out = std::move(out)]() mutable { complete(job, std::move(out)); });
            return;
        }
        // The whole download, not only each read: a server that trickles
        // its body forever is cut off too.
        job->deadline = g_timeout_add_seconds(
            owner.limits_.timeoutSeconds,
            [](gpointer data) -> gboolean {
                auto *j = static_cast<Job *>(data);
                // Returning G_SOURCE_REMOVE ends the source, so its id is forgotten here;
                // otherwise complete() would try to remove a source that is gone.
                j->deadline = 0;
                j->timedOut = true;
                g_cancellable_cancel(j->cancel.get());
                return G_SOURCE_REMOVE;
            },
            job.get());
        auto *call = new Call{this, job, message};
        soup_session_send_async(soup(), message, G_PRIORITY_DEFAULT, job->cancel.get(), onSent, call);
    }

    void fail(Call *call, std::string error)
    {
        Outcome out;
        // The deadline works by cancelling the same cancellable, so it is asked about first. The
        // other way round, the waiters would be given the text of the cancelled operation instead
        // of the timeout.
        if (call->job->timedOut) {
            error = "download timed out after " + std::to_string(owner.limits_.timeoutSeconds) + " s";
        } else if (g_cancellable_is_cancelled(call->job->cancel.get())) {
            out.cancelled = true;
        }
        out.error = std::move(error);
        complete(call->job, std::move(out));
        delete call;
    }

    static void onSent(GObject *source, GAsyncResult *result, gpointer data)
    {
        auto *call = static_cast<Call *>(data);
        GError *error = nullptr;
        call->stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
        if (!call->stream) {
            // The session has a timeout of its own, reported as G_IO_ERROR_TIMED_OUT. It is folded
            // into the same flag, so both limits give the same message.
            call->job->timedOut = call->job->timedOut || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
            std::string why = error ? error->message : "no answer";
            g_clear_error(&error);
            call->impl->fail(call, "download failed (" + why + ")");
            return;
        }
        // Having a stream does not mean having the picture: libsoup returns one for error answers
        // too, so a 404 page is stopped here before it reaches the decoder.
        const guint status = soup_message_get_status(call->message);
        if (status < 200 || status > 299) {
            call->impl->fail(call, "download failed (HTTP " + std::to_string(status) + ")");
            return;
        }
        const goffset length = soup_message_headers_get_content_length(
            soup_message_get_response_headers(call->message));
        const uint64_t cap = call->impl->owner.limits_.maxBodyBytes;
        // A declared length over the cap saves reading the body. The header may be missing, which
        // gives 0, so onRead() counts the bytes as well.
        if (length > 0 && uint64_t(length) > cap) {
            call->impl->fail(call, "download is larger than " + mib(cap) + "; not read");
            return;
        }
        call->job->body = g_byte_array_new();
        call->impl->readMore(call);
    }

    // One read at a time: onRead() asks for the next block only after storing the last, which
    // keeps the body in order and its size checked.
    void readMore(Call *call)
    {
        g_input_stream_read_bytes_async(call->stream, kChunk, G_PRIORITY_DEFAULT, call->job->cancel.get(), onRead,
                                        call);
    }

    static void onRead(GObject *source, GAsyncResult *result, gpointer data)
    {
        auto *call = static_cast<Call *>(data);
        GError *error = nullptr;
        GBytes *bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
        if (!bytes) {
            call->job->timedOut = call->job->timedOut || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
            std::string why = error ? error->message : "read failed";
            g_clear_error(&error);
            call->impl->fail(call, "download failed (" + why + ")");
            return;
        }
        gsize size = 0;
        const auto *chunk = static_cast<const guint8 *>(g_bytes_get_data(bytes, &size));
        Job &job = *call->job;
        const uint64_t cap = call->impl->owner.limits_.maxBodyBytes;
        // An empty block is the end of the stream; an error gives null bytes and was handled
        // above.
        if (size == 0) {
            g_bytes_unref(bytes);
            call->impl->decodeBody(call);
            return;
        }
        // Checked before appending, so the body never passes the cap: with 100,000 allowed and
        // 65,536 held, a block of 40,000 would make 105,536 and ends the download.
        if (job.body->len + size > cap) {
            g_bytes_unref(bytes);
            call->impl->fail(call, "download is larger than " + mib(cap) + "; not read");
            return;
        }
        g_byte_array_append(job.body, chunk, guint(size));
        g_bytes_unref(bytes);
        call->impl->readMore(call);
    }

    void decodeBody(Call *call)
    {
        JobPtr job = call->job;
        delete call;
        // The deadline covers the download only; left running, it could cancel the decode and
        // report a timeout.
        if (job->deadline) {
            g_source_remove(job->deadline);
            job->deadline = 0;
        }
        queueCacheDump();
        const ImageLimits limits = owner.limits_;
        onWorker([this, job, limits] {
            Outcome out = decodePicture(job->body->data, job->body->len, job->target, job->fit, limits,
                                        job->cancel.get());
            MainQueue::async([this, job, out = std::move(out)]() mutable { complete(job, std::move(out)); });
        });
    }

    // The disk cache's index is written once per burst of downloads.
    void queueCacheDump()
    {
        if (dumpQueued || !diskCache) {
            return;
        }
        // The flag holds until the timer fires: downloads ending at 0, 0.5 and 1.5 s share the one
        // dump at about 2 s.
        dumpQueued = true;
        g_timeout_add_seconds(
            2,
            [](gpointer data) -> gboolean {
                auto *impl = static_cast<Impl *>(data);
                impl->dumpQueued = false;
                soup_cache_dump(impl->diskCache);
                return G_SOURCE_REMOVE;
            },
            this);
    }

    // ---- the end of a load (main thread) ---------------------------------

    void complete(const JobPtr &job, Outcome out)
    {
        MainThreadTimer timer(counts.mainThreadNs);
        ++counts.completed;
        if (job->deadline) {
            g_source_remove(job->deadline);
            job->deadline = 0;
        }
        GRef<GdkTexture> texture = out.hit;
        if (out.pixbuf) {
            ++counts.decoded;
            GdkPixbuf *p = out.pixbuf.get();
            GBytes *bytes = gdk_pixbuf_read_pixel_bytes(p);
            texture = GRef<GdkTexture>(
                gdk_memory_texture_new(gdk_pixbuf_get_width(p), gdk_pixbuf_get_height(p),
                                       gdk_pixbuf_get_has_alpha(p) ? GDK_MEMORY_R8G8B8A8 : GDK_MEMORY_R8G8B8, bytes,
                                       gsize(gdk_pixbuf_get_rowstride(p))));
            g_bytes_unref(bytes);
            // A file's key includes its time and size, which the worker found out; the other kinds
            // use the key that load() looks up.
            const std::string key = job->source.kind == ImageSourceKind::local ? out.cacheKey : job->key;
            // Held to the end of this block only: the waiters' callbacks below may call load() or
            // cached(), which take the same lock.
            std::lock_guard lock(cacheMutex);
            memory.put(key, texture, std::size_t(gdk_pixbuf_get_rowstride(p)) * gdk_pixbuf_get_height(p));
        }
        if (texture && job->source.kind == ImageSourceKind::local) {
            // Recorded for cache hits too, so that cached() follows the file to the key of its
            // latest decode.
            lastLocal[job->key] = out.cacheKey;
        }
        const bool cancelled = out.cancelled && !job->timedOut;
        // A failure is drawn as nothing and told to no one: its reason goes
        // only to the waiters.
        std::string failure;
        if (!texture && !cancelled) {
            ++counts.failed;
            failure = shownSource(job->source) + " " +
                      (out.error.empty() ? std::string("could not be loaded") : out.error);
        }
        // A load whose waiters all left, or that a newer load of the same
        // key replaced, reaches nobody.
        auto current = jobs.find(job->key);
        if (current == jobs.end() || current->second != job) {
            return;
        }
        // Forgotten before the callbacks run, so that one asking for the same key again does not
        // find this finished job.
        jobs.erase(current);
        for (uint64_t id : coalescer.finish(job->key)) {
            auto it = waiters.find(id);
            if (it == waiters.end()) {
                continue;
            }
            // Moved out of the map first, because done may call load(), which can add waiters and
            // rehash the map.
            Waiter waiter = std::move(it->second);
            waiters.erase(it);
            if (waiter.handler) {
                g_cancellable_disconnect(waiter.cancellable.get(), waiter.handler);
            }
            if (!g_cancellable_is_cancelled(waiter.cancellable.get()) && waiter.done) {
                waiter.done(texture.get(), failure);
            }
        }
    }
};

ImageLoader &ImageLoader::shared()
{
    // Never destroyed: workers and downloads may still finish at exit.
    static ImageLoader *loader = new ImageLoader();
    return *loader;
}

ImageLoader::ImageLoader() : impl_(new Impl(*this)) {}

void ImageLoader::setLimits(const ImageLimits &limits)
{
    limits_ = limits;
    // The session was given the timeout when it was made, so an existing one has to be told; one
    // made later reads limits_ itself.
    if (impl_->session) {
        g_object_set(impl_->session, "timeout", guint(limits.timeoutSeconds), nullptr);
    }
}

// Answers at once from memory without starting a load, and a texture it returns carries a
// reference for the caller to release. For a local file it gives the last decode without looking
// at the file, so the picture may be out of date until load() has checked it.
GdkTexture *ImageLoader::cached(const ImageRequest &request)
{
    const ImageSource source = classifyImageSource(request.src);
    const std::string key = loadKey(source, request.target, request.fit);
    if (source.kind == ImageSourceKind::local) {
        auto it = impl_->lastLocal.find(key);
        return it == impl_->lastLocal.end() ? nullptr : impl_->cachedTexture(it->second).ref();
    }
    if (source.kind == ImageSourceKind::remote || source.kind == ImageSourceKind::data) {
        return impl_->cachedTexture(key).ref();
    }
    return nullptr;
}

// The answer comes later, posted to the main queue or from complete(), and not at all once the
// cancellable is cancelled. A null cancellable is replaced by a private one, so the code below
// need not tell the two cases apart.
void ImageLoader::load(const ImageRequest &request, GCancellable *cancellable, Done done)
{
    Impl &d = *impl_;
    MainThreadTimer timer(d.counts.mainThreadNs);
    const ImageSource source = classifyImageSource(request.src);
    const std::string key = loadKey(source, request.target, request.fit);
    const uint64_t id = d.nextWaiter++;
    Impl::Waiter waiter{
        key, GRef<GCancellable>(cancellable ? G_CANCELLABLE(g_object_ref(cancellable)) : g_cancellable_new()), 0,
        std::move(done)};

    // Kind none is no failure: done gets a null texture and an empty reason. A refused scheme is
    // counted as failed and explained.
    if (source.kind == ImageSourceKind::none || source.kind == ImageSourceKind::refused) {
        std::string failure;
        if (source.kind == ImageSourceKind::refused) {
            ++d.counts.failed;
            failure = request.src.substr(0, 200) + " uses the scheme \"" + source.location +
                      "\"; only http, https, data and app files are loaded";
        }
        GCancellable *c = waiter.cancellable.ref();
        MainQueue::async([c, failure = std::move(failure), fn = std::move(waiter.done)] {
            if (!g_cancellable_is_cancelled(c) && fn) {
                fn(nullptr, failure);
            }
            g_object_unref(c);
        });
        return;
    }
    // Local files always go on to a worker, which builds the cache key from the file's current
    // time and size; the other kinds have nothing to check again.
    if (source.kind != ImageSourceKind::local) {
        if (GRef<GdkTexture> hit = d.cachedTexture(key)) {
            GCancellable *c = waiter.cancellable.ref();
            MainQueue::async([c, hit, fn = std::move(waiter.done)] {
                if (!g_cancellable_is_cancelled(c) && fn) {
                    fn(hit.get(), std::string());
                }
                g_object_unref(c);
            });
            return;
        }
    }
    GCancellable *c = waiter.cancellable.get();
    d.waiters.emplace(id, std::move(waiter));
    const bool first = d.coalescer.join(key, id);
    // Connected after the waiter is known: an already-cancelled
    // cancellable calls back at once and the waiter leaves again.
    const gulong handler = g_cancellable_connect(c, G_CALLBACK(Impl::onWaiterCancelled), GSIZE_TO_POINTER(id), nullptr);
    if (auto it = d.waiters.find(id); it != d.waiters.end()) {
        it->second.handler = handler;
    } else {
        return; // it left already
    }
    if (!first) {
        ++d.counts.joined;
        return;
    }
    auto job = std::make_shared<Impl::Job>();
    job->key = key;
    job->source = source;
    job->target = request.target;
    job->fit = request.fit;
    // The job must be in jobs before it can finish or be cancelled, since complete() and leave()
    // look for it there.
    d.jobs[key] = job;
    d.start(job);
}

ImageLoaderStats ImageLoader::stats() const { return impl_->counts; }

void ImageLoader::clearMemory()
{
    std::lock_guard lock(impl_->cacheMutex);
    // Textures already handed out keep their own references. lastLocal keeps its keys, which then
    // miss until the file is decoded again.
    impl_->memory.clear();
}

} // namespace ferro
