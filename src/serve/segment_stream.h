// A GInputStream over a part of an open file: the web view reads an asset
// through it at its own pace, one chunk of its own size per read (8 KiB,
// asynchronously, on the main thread), so the main thread never waits for
// the whole file. Asynchronous reads complete on the caller's main context
// without a task and a main-loop round trip per chunk: a main-loop step hands
// over the chunks the reader asks for in a row, up to a bounded amount, and
// small ones come out of one larger read of the file. A
// file that ends or fails before the announced length fails the read instead
// of ending a short body under a full Content-Length.
#pragma once

#include <gio/gio.h>

#include <cstdint>

namespace ferro {

// Takes ownership of 'fd'.
GInputStream *newSegmentStream(int fd, std::uint64_t offset, std::uint64_t length);

} // namespace ferro
