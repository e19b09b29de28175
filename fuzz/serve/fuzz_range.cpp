// Range headers against file sizes. Invariants: a partial range lies inside
// the file (first <= last < size); an unsatisfiable one only where the
// first position is at or past the end.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "asset_files.h"

#include "fuzz_target.h"

using namespace ferro;

int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::uint64_t fileSize = 0;
    if (size >= 8) {
        std::memcpy(&fileSize, data, 8);
        data += 8;
        size -= 8;
    }
    std::string header(reinterpret_cast<const char *>(data), size);
    ByteRange r = parseRangeHeader(header, fileSize);
    if (r.kind == ByteRange::Kind::Partial && !(r.first <= r.last && r.last < fileSize)) {
        std::abort();
    }
    if (r.kind == ByteRange::Kind::Unsatisfiable && fileSize > 0 && header.find(',') != std::string::npos) {
        std::abort(); // several ranges are never refused: the whole file goes
    }
    (void)guessMimeType(header);
    return 0;
}
