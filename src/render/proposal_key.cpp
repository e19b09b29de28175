#include "proposal_key.h"

#include <cmath>
#include <limits>

namespace ferro {

std::optional<int64_t> ProposalKey::encode(std::optional<double> dimension)
{
    if (!dimension) {
        return std::nullopt;
    }
    double v = *dimension;
    if (std::isnan(v)) {
        return 0;
    }
    // 2^63 is exact as a double; int64 holds [-2^63, 2^63). Checking the
    // range before the cast keeps the conversion defined.
    constexpr double limit = 9223372036854775808.0;
    double scaled = std::trunc(v * 1000.0);
    if (scaled >= limit) {
        return std::numeric_limits<int64_t>::max();
    }
    if (scaled < -limit) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(scaled);
}

std::size_t ProposalKeyHash::operator()(const ProposalKey &key) const
{
    // Width, then height; an absent dimension hashes apart from every value.
    auto part = [](const std::optional<int64_t> &d) -> uint64_t {
        return d ? static_cast<uint64_t>(*d) * 0x9E3779B97F4A7C15ull : 0x5851F42D4C957F2Dull;
    };
    uint64_t h = part(key.width);
    h ^= part(key.height) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h);
}

} // namespace ferro
