// A GInputStream over a part of an open file: the web view reads an asset
// through it at its own pace, one chunk of its own size per read, so the
// main thread never waits for more than one chunk. A file that ends or fails
// before the announced length fails the read instead of ending a short body
// under a full Content-Length.
#pragma once

#include <gio/gio.h>

#include <cstdint>

namespace ferro {

// Takes ownership of 'fd'.
GInputStream *newSegmentStream(int fd, std::uint64_t offset, std::uint64_t length);

} // namespace ferro
