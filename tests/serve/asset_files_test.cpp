// Assets from a real public/ folder on disk: content types, byte ranges, the
// paths that must never leave public/, and the stream the web view reads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "files.h"
#include "main_loop.h"
#include "asset_files.h"
#include "segment_stream.h"

namespace fs = std::filesystem;
using namespace ferro;

namespace {

// Each test gets its own sandbox with a public folder inside it and decoys beside it. A test asks
// plan() for the answer to a path and optional range, then checks its headers or reads the bytes
// it describes through a segment stream and compares them with data.
class AssetFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = ferro::test::freshSandbox("ferro-assets");
        pub = root / "app/public";
        fs::create_directories(pub / "css");
        // An empty folder, so that a path naming a directory can be told apart from a path naming
        // nothing.
        fs::create_directories(pub / "dir");
        write(pub / "css/app.css", "body{}");
        write(pub / ".hidden", "h");
        write(root / "app/.env", "APP_KEY=secret");
        write(root / "outside.txt", "outside");
        // The two links differ only in where they lead: this one out of the public folder, the
        // next to a file within it. Together they show that the target decides, not the fact of
        // being a link.
        fs::create_symlink(root / "outside.txt", pub / "leak.txt");
        fs::create_symlink(pub / "css/app.css", pub / "inside-link.css");
        // The fixed seed gives the same bytes on each run. The size is 3145745, which is 17 bytes
        // past a MiB boundary, so reads in power-of-two chunks end on a short piece.
        std::mt19937 gen(7);
        data.resize(3 * 1024 * 1024 + 17);
        for (char &c : data) {
            c = static_cast<char>(gen());
        }
        write(pub / "big.bin", data);
    }
    void TearDown() override { fs::remove_all(root); }

    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the next step looks at it.
    static void write(const fs::path &p, const std::string &text) { std::ofstream(p, std::ios::binary) << text; }

    std::optional<AssetAnswer> plan(std::vector<std::string> components,
                                    std::optional<std::string> range = std::nullopt)
    {
        // The view points into this function's own copy of the range, so it is valid until plan()
        // returns and no longer.
        return planAsset(pub.string(), components, range ? std::optional<std::string_view>(*range) : std::nullopt);
    }

    // Reads what the web view would read through the segment stream.
    static std::pair<std::string, bool> readAll(const AssetAnswer &a)
    {
        int fd = ::open(a.path.c_str(), O_RDONLY);
        GInputStream *stream = newSegmentStream(fd, a.offset, a.length);
        std::string out;
        char buf[65536];
        GError *error = nullptr;
        gssize n;
        // A read gives a positive count, 0 at the end or -1 on failure. The loop leaves on either
        // of the last two, and the check of n below tells them apart.
        while ((n = g_input_stream_read(stream, buf, sizeof buf, nullptr, &error)) > 0) {
            out.append(buf, static_cast<std::size_t>(n));
        }
        bool ok = n == 0;
        g_clear_error(&error);
        g_object_unref(stream);
        return {out, ok};
    }

    // Names are compared exactly, case included. A missing header gives the marker text, so a
    // table row can expect its absence like any other value.
    std::string header(const AssetAnswer &a, const std::string &name)
    {
        for (const auto &[n, v] : a.headers) {
            if (n == name) {
                return v;
            }
        }
        return "<none>";
    }

    fs::path root, pub;
    std::string data;
};

} // namespace

// The match ignores case, and only the last path component counts: "dir.css/file" has no extension
// of its own. Extensions without an entry, such as json here, fall back to the octet-stream type.
TEST(AssetTypes, ByExtension)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"css/APP.CSS", "text/css"},
        {"a/b.js", "application/javascript"},
        {"x.svg", "image/svg+xml"},
        {"v.MP4", "video/mp4"},
        {"p.m3u8", "application/vnd.apple.mpegurl"},
        {"s.ts", "video/mp2t"},
        {"f.woff2", "application/octet-stream"},
        {"data.json", "application/octet-stream"},
        {"noext", "application/octet-stream"},
        {"dir.css/file", "application/octet-stream"},
        {"i.jpeg", "image/jpeg"},
    };
    for (const auto &[path, type] : cases) {
        EXPECT_EQ(guessMimeType(path), type) << path;
    }
}

TEST(AssetTypes, RangeTable)
{
    using K = ByteRange::Kind;
    // Both first and last are inclusive, as in the header itself: "bytes=50-" of 100 bytes means
    // 50 to 99.
    struct Case {
        std::optional<std::string> header;
        std::uint64_t size;
        K kind;
        std::uint64_t first, last;
    };
    // A range that is ignored yields the whole file, while one that starts at or past the end is
    // unsatisfiable. An unreadable start counts as 0 and an unreadable end as the last byte, so
    // "bytes=x-4" gives 0 to 4 and "bytes=3-y" gives 3 to 99.
    const std::vector<Case> cases = {
        {"bytes=0-1", 100, K::Partial, 0, 1},
        {"bytes=50-", 100, K::Partial, 50, 99},
        {"bytes=90-500", 100, K::Partial, 90, 99}, // clamped to the end
        {"bytes=100-", 100, K::Unsatisfiable, 0, 0},
        {"bytes=200-300", 100, K::Unsatisfiable, 0, 0},
        {"bytes=0-0", 0, K::Unsatisfiable, 0, 0},
        {"bytes=5-2", 100, K::Whole, 0, 99},     // invalid: ignored
        {"bytes=-50", 100, K::Whole, 0, 99},     // suffix
        {"bytes=0-1,5-9", 100, K::Whole, 0, 99}, // several
        {"bytes=0-1,5-", 100, K::Whole, 0, 99},
        {"items=0-1", 100, K::Whole, 0, 99},
        {"bytes=", 100, K::Whole, 0, 99},
        {"bytes=x-4", 100, K::Partial, 0, 4},
        {"bytes=3-y", 100, K::Partial, 3, 99},
        {std::nullopt, 100, K::Whole, 0, 99},
        {"bytes=18446744073709551615-", 100, K::Unsatisfiable, 0, 0},
    };
    for (const Case &c : cases) {
        ByteRange r = parseRangeHeader(c.header, c.size);
        std::string what = c.header.value_or("<none>") + " of " + std::to_string(c.size);
        EXPECT_EQ(r.kind, c.kind) << what;
        // The zeros in the unsatisfiable rows are fillers; nothing is expected of the positions
        // there.
        if (c.kind != K::Unsatisfiable) {
            EXPECT_EQ(r.first, c.first) << what;
            EXPECT_EQ(r.last, c.last) << what;
        }
    }
}

TEST_F(AssetFolder, RangesOfASeveralMiBFileByteForByte)
{
    const std::uint64_t size = data.size();
    struct Case {
        std::optional<std::string> range;
        int status;
        std::uint64_t first, length;
        std::string contentRange;
    };
    // With 3145745 bytes, the range from 3145000 to 99999999 is clamped to 3145744 and gives 745
    // bytes. The second row is exactly the second MiB of the file. The suffix form is answered
    // with the whole file and status 200.
    const std::vector<Case> cases = {
        {"bytes=0-1", 206, 0, 2, "bytes 0-1/" + std::to_string(size)},
        {"bytes=1048576-2097151", 206, 1048576, 1048576, "bytes 1048576-2097151/" + std::to_string(size)},
        {"bytes=3000000-", 206, 3000000, size - 3000000,
         "bytes 3000000-" + std::to_string(size - 1) + "/" + std::to_string(size)},
        {"bytes=3145000-99999999", 206, 3145000, size - 3145000,
         "bytes 3145000-" + std::to_string(size - 1) + "/" + std::to_string(size)},
        {"bytes=-100", 200, 0, size, "<none>"},
        {"bytes=" + std::to_string(size) + "-", 416, 0, 0, "bytes */" + std::to_string(size)},
        {std::nullopt, 200, 0, size, "<none>"},
    };
    for (const Case &c : cases) {
        auto a = plan({"big.bin"}, c.range);
        ASSERT_TRUE(a) << c.range.value_or("");
        EXPECT_EQ(a->status, c.status);
        EXPECT_EQ(header(*a, "Content-Range"), c.contentRange);
        EXPECT_EQ(header(*a, "Accept-Ranges"), "bytes");
        EXPECT_EQ(header(*a, "Content-Type"), "application/octet-stream");
        EXPECT_EQ(header(*a, "Content-Length"), std::to_string(c.length));
        // A 416 answer has no bytes to fetch, so its check ends with the headers.
        if (c.status != 416) {
            auto [bytes, ok] = readAll(*a);
            EXPECT_TRUE(ok);
            EXPECT_EQ(bytes, data.substr(c.first, c.length)) << c.range.value_or("");
        }
    }
    // The 200 answer carries exactly three headers, 206 four.
    EXPECT_EQ(plan({"big.bin"})->headers.size(), 3u);
    // The fourth header is Content-Range, which the table above expects to be missing from a 200
    // answer.
    EXPECT_EQ(plan({"big.bin"}, "bytes=0-1")->headers.size(), 4u);
}

TEST_F(AssetFolder, PathsNeverLeavePublic)
{
    struct Case {
        std::vector<std::string> components;
        bool served;
    };
    // Dots are judged by where the path ends up, so leaving css and entering it again is served.
    // The name with a zero byte needs its explicit length of 12, or the string would stop at
    // "app.css". That file exists, so a lookup cut off at the zero byte would find it and the row
    // would fail. The empty path, "dir" and "." name folders, not files.
    const std::vector<Case> cases = {
        {{"css", "app.css"}, true},
        {{"css", "..", "css", "app.css"}, true},
        {{".hidden"}, true},
        {{"inside-link.css"}, true},
        {{"css/../css/app.css"}, true}, // a decoded %2F
        {{"..", ".env"}, false},
        {{"..", "..", "outside.txt"}, false},
        {{"css", "..", "..", ".env"}, false},
        {{"leak.txt"}, false}, // a link leading outside
        {{"css", std::string("app.css\0.png", 12)}, false},
        {{}, false},
        {{"dir"}, false},
        {{"missing.css"}, false},
        {{"."}, false},
    };
    for (const Case &c : cases) {
        std::string what;
        for (const auto &s : c.components) {
            what += "/" + s;
        }
        auto a = plan(c.components);
        EXPECT_EQ(a.has_value(), c.served) << what;
        if (a && c.served) {
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test. The folder is made canonical first because the sandbox's own path may
            // contain links.
            EXPECT_TRUE(a->path.rfind(fs::canonical(pub).string(), 0) == 0) << what;
        }
    }
}

// Without a range a large file must come as one 200 answer with its full length. The two sizes are
// ten million and one byte more, so a limit at that point would show in one of them.
TEST_F(AssetFolder, SizesAroundTenMillionBytesAreWhole)
{
    for (std::uint64_t size : {10000000ull, 10000001ull}) {
        fs::path p = pub / ("s" + std::to_string(size) + ".mp4");
        // The file has to exist before it can be resized. Resizing then extends it with zeros,
        // with no need to write ten million bytes from here.
        std::ofstream(p).close();
        fs::resize_file(p, size);
        auto a = plan({p.filename().string()});
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, 200);
        EXPECT_EQ(header(*a, "Content-Length"), std::to_string(size));
        EXPECT_EQ(header(*a, "Content-Type"), "video/mp4");
        EXPECT_EQ(a->length, size);
    }
}

// The length is fixed when the answer is planned, so a file that shrinks later can't fill it.
// Ending with a plain 0 would pass the short body off as complete; the stream has to report an
// error instead.
TEST_F(AssetFolder, AFileCutShortFailsTheReadInsteadOfEndingEarly)
{
    auto a = plan({"big.bin"});
    ASSERT_TRUE(a);
    int fd = ::open(a->path.c_str(), O_RDONLY);
    GInputStream *stream = newSegmentStream(fd, a->offset, a->length);
    char buf[4096];
    // The first chunk is taken before the cut, so the file shrinks under a stream already in use.
    // Its 4096 bytes are where the total below starts.
    ASSERT_EQ(g_input_stream_read(stream, buf, sizeof buf, nullptr, nullptr), 4096);
    fs::resize_file(a->path, 100000); // the file shrinks while it is served
    GError *error = nullptr;
    gssize n;
    std::uint64_t total = 4096;
    while ((n = g_input_stream_read(stream, buf, sizeof buf, nullptr, &error)) > 0) {
        total += static_cast<std::uint64_t>(n);
    }
    EXPECT_EQ(n, -1);
    ASSERT_NE(error, nullptr);
    // The bytes before the cut still arrive: 4096 from the first read and 95904 from the loop make
    // 100000.
    EXPECT_EQ(total, 100000u);
    g_error_free(error);
    g_object_unref(stream);
}

namespace {

// Reads a stream to its end the way the web view does: one asynchronous read
// at a time on the main loop, the next asked for from the callback.
struct AsyncReader {
    AsyncReader(GInputStream *s, std::size_t chunk) : stream(s), buffer(chunk) {}
    GInputStream *stream;
    // The pending read writes into this buffer and the callback gets the reader's address, so the
    // reader must stay in place, alive and unmoved, until done is set.
    std::vector<char> buffer;
    std::string out;
    // insideCall is true just while the asynchronous call is on the stack. A callback that sees it
    // true ran before that call returned, and calledInside remembers this for the rest of the run.
    bool done = false, insideCall = false, calledInside = false;
    GError *error = nullptr;
    std::thread::id calledOn;

    void next()
    {
        // A callback run from within the call would start the next read from there, nesting one
        // level deeper with each chunk of a large file.
        insideCall = true;
        g_input_stream_read_async(stream, buffer.data(), buffer.size(), G_PRIORITY_DEFAULT, nullptr, onRead, this);
        insideCall = false;
    }
    static void onRead(GObject *source, GAsyncResult *result, gpointer data)
    {
        auto *r = static_cast<AsyncReader *>(data);
        // This has to be noted before next() below, which sets and clears the flag again.
        r->calledInside = r->calledInside || r->insideCall;
        r->calledOn = std::this_thread::get_id();
        gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &r->error);
        // Both the end and a failure stop the chain. After that, error tells which it was: it
        // stays null at a proper end.
        if (n <= 0) {
            r->done = true;
            return;
        }
        r->out.append(r->buffer.data(), static_cast<std::size_t>(n));
        // A GInputStream allows one pending operation at a time, so the next read starts only once
        // this one has been finished.
        r->next();
    }
};

} // namespace

TEST_F(AssetFolder, AsynchronousReadsHandBackEveryByteAndLetTheMainLoopTurn)
{
    struct Case {
        std::size_t chunk;
        std::uint64_t offset, length;
    };
    const std::uint64_t size = data.size();
    // The chunks cover sizes that divide a MiB and one that doesn't: 3145745 bytes are 48 chunks
    // of 65536 and 17 bytes more. The last row asks for the final five bytes with a far larger
    // buffer.
    const std::vector<Case> cases = {
        {8192, 0, size}, {65536, 0, size}, {1000003, 0, size}, {4096, 12345, 2000000}, {8192, size - 5, 5},
    };
    for (const Case &c : cases) {
        int fd = ::open((pub / "big.bin").c_str(), O_RDONLY);
        AsyncReader reader(newSegmentStream(fd, c.offset, c.length), c.chunk);
        // Another source of the same priority must keep getting turns while
        // the chunks are handed back.
        int turns = 0;
        // The source stays installed and counts each of its turns. The usual idle priority is
        // lower than the default one, so busy reads could hold it back without that being wrong;
        // at equal priority it has to get its share.
        guint other = g_idle_add_full(
            G_PRIORITY_DEFAULT,
            +[](gpointer p) -> gboolean {
                ++*static_cast<int *>(p);
                return G_SOURCE_CONTINUE;
            },
            &turns, nullptr);
        reader.next();
        ASSERT_TRUE(ferro::test::spinUntil([&] { return reader.done; })) << c.chunk;
        // The source holds a pointer to this round's counter, so it has to go before the round
        // ends.
        g_source_remove(other);
        EXPECT_EQ(reader.error, nullptr) << c.chunk;
        g_clear_error(&reader.error);
        EXPECT_FALSE(reader.calledInside) << c.chunk;
        EXPECT_TRUE(reader.out == data.substr(c.offset, c.length)) << c.chunk << " at " << c.offset;
        // The five-byte row is the one exempt, as it may be over before the other source has had
        // two turns.
        if (c.length > 1024 * 1024) {
            EXPECT_GE(turns, 2) << c.chunk;
        }
        g_object_unref(reader.stream);
    }
}

TEST_F(AssetFolder, AsynchronousReadsFailOnACutShortFileAndWhenCancelled)
{
    auto a = plan({"big.bin"});
    ASSERT_TRUE(a);
    {
        GCancellable *cancel = g_cancellable_new();
        // Cancelling before the read begins keeps the outcome independent of timing.
        g_cancellable_cancel(cancel);
        GInputStream *stream = newSegmentStream(::open(a->path.c_str(), O_RDONLY), a->offset, a->length);
        char buf[4096];
        bool done = false;
        GError *error = nullptr;
        // A lambda passed as a C callback can't capture, so the places for its results travel
        // through the user data pointer.
        struct Wait {
            bool *done;
            GError **error;
        } wait{&done, &error};
        g_input_stream_read_async(
            stream, buf, sizeof buf, G_PRIORITY_DEFAULT, cancel,
            [](GObject *source, GAsyncResult *result, gpointer p) {
                auto *w = static_cast<Wait *>(p);
                EXPECT_EQ(g_input_stream_read_finish(G_INPUT_STREAM(source), result, w->error), -1);
                *w->done = true;
            },
            &wait);
        // The buffer, the flag and the error all live in this block, so the callback must have run
        // before the block is left.
        ASSERT_TRUE(ferro::test::spinUntil([&] { return done; }));
        EXPECT_TRUE(g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED));
        g_clear_error(&error);
        g_object_unref(stream);
        g_object_unref(cancel);
    }
    // The stream is opened with the full planned length before the file is cut, and the cut
    // changes the same file that its descriptor refers to.
    AsyncReader reader(newSegmentStream(::open(a->path.c_str(), O_RDONLY), a->offset, a->length), 8192);
    fs::resize_file(a->path, 100000); // the file shrinks while it is served
    reader.next();
    ASSERT_TRUE(ferro::test::spinUntil([&] { return reader.done; }));
    ASSERT_NE(reader.error, nullptr);
    EXPECT_EQ(reader.error->domain, G_IO_ERROR);
    // As with synchronous reads, everything up to the cut is handed over before the error comes.
    EXPECT_EQ(reader.out.size(), 100000u);
    g_clear_error(&reader.error);
    g_object_unref(reader.stream);
}

// One stream is read first from this thread's context and then from a worker's. Whatever the first
// read set up must not tie later callbacks to the context it began on.
TEST_F(AssetFolder, AsynchronousReadsFromAnotherThreadsContextCompleteThere)
{
    int fd = ::open((pub / "big.bin").c_str(), O_RDONLY);
    AsyncReader reader(newSegmentStream(fd, 0, data.size()), 65536);
    // The first chunk on this thread's context ...
    GError *error = nullptr;
    bool first = false;
    struct First {
        bool *done;
        GError **error;
        gssize n = 0;
    } wait{&first, &error};
    g_input_stream_read_async(
        reader.stream, reader.buffer.data(), reader.buffer.size(), G_PRIORITY_DEFAULT, nullptr,
        [](GObject *source, GAsyncResult *result, gpointer p) {
            auto *w = static_cast<First *>(p);
            w->n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, w->error);
            *w->done = true;
        },
        &wait);
    ASSERT_TRUE(ferro::test::spinUntil([&] { return first; }));
    ASSERT_EQ(wait.n, 65536);
    // The first chunk was read without the reader's own callback, so it is put in place here and
    // the worker's chunks are appended to it.
    reader.out.assign(reader.buffer.data(), 65536);
    // ... the rest on a worker thread's own, with the callbacks there.
    std::thread::id workerId;
    std::thread worker([&] {
        workerId = std::this_thread::get_id();
        GMainContext *context = g_main_context_new();
        // GIO delivers a result to the context that is the thread's default when the operation
        // starts, so the push has to come before next().
        g_main_context_push_thread_default(context);
        reader.next();
        const gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
        while (!reader.done && g_get_monotonic_time() < deadline) {
            // The iteration doesn't block, so the loop can notice the deadline of 20 seconds even
            // if no callback ever comes.
            if (!g_main_context_iteration(context, FALSE)) {
                g_usleep(100);
            }
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    });
    // The reader has no lock. The join makes it safe to look at its fields here, since the worker
    // has stopped touching them.
    worker.join();
    ASSERT_TRUE(reader.done);
    EXPECT_EQ(reader.calledOn, workerId);
    EXPECT_EQ(reader.error, nullptr);
    g_clear_error(&reader.error);
    EXPECT_FALSE(reader.calledInside);
    EXPECT_TRUE(reader.out == data);
    g_object_unref(reader.stream);
}

// Both kinds of read share one position in the stream. Bytes taken by one kind and withheld from
// the other would show up as a gap or as pieces out of order.
TEST_F(AssetFolder, SynchronousAndAsynchronousReadsTakeTurnsWithoutLosingBytes)
{
    int fd = ::open((pub / "big.bin").c_str(), O_RDONLY);
    const std::uint64_t offset = 777, length = 1500000;
    AsyncReader reader(newSegmentStream(fd, offset, length), 8192);
    std::vector<char> buffer(65536);
    // When both buffers are filled, a round takes 8192 + 65536 = 73728 bytes, so 1500000 bytes
    // need 20 full rounds and a shorter one, followed by a round that finds the end.
    while (true) {
        bool done = false;
        struct Wait {
            bool *done;
            AsyncReader *reader;
            gssize n = 0;
        } wait{&done, &reader};
        g_input_stream_read_async(
            reader.stream, reader.buffer.data(), reader.buffer.size(), G_PRIORITY_DEFAULT, nullptr,
            [](GObject *source, GAsyncResult *result, gpointer p) {
                auto *w = static_cast<Wait *>(p);
                w->n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &w->reader->error);
                *w->done = true;
            },
            &wait);
        ASSERT_TRUE(ferro::test::spinUntil([&] { return done; }));
        ASSERT_GE(wait.n, 0);
        reader.out.append(reader.buffer.data(), static_cast<std::size_t>(wait.n));
        gssize n = g_input_stream_read(reader.stream, buffer.data(), buffer.size(), nullptr, &reader.error);
        ASSERT_GE(n, 0);
        reader.out.append(buffer.data(), static_cast<std::size_t>(n));
        // Both reads of a round must report the end. A synchronous 0 after a last asynchronous
        // piece leads to one more round, which checks that the end is reported again by either
        // kind.
        if (wait.n == 0 && n == 0) {
            break;
        }
    }
    EXPECT_EQ(reader.error, nullptr);
    EXPECT_EQ(reader.out.size(), length);
    EXPECT_TRUE(reader.out == data.substr(offset, length));
    g_object_unref(reader.stream);
}
