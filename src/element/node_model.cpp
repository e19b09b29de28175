/*
 * Implements the UI tree node and its property set. Properties live in one shared array, sorted by
 * name with each name once: fromScratch establishes that order, while fromSorted and adoptSorted
 * rely on the caller for it, and both lookup and comparison depend on it. The typed getters go
 * through find and give a fallback or empty value when the key is missing or its kind does not
 * fit. Nodes are made from finished children, so depth and size are computed once at construction.
 * deepEquals compares two trees, cutting work short on shared nodes, shared arrays and differing
 * hashes.
 */
#include "node_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "node_pool.h"

namespace ferro {

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The whole text as one hexadecimal number; nullopt when any character is
// not a hex digit.
std::optional<uint64_t> wholeHex(std::string_view s)
{
    // Each digit shifts in four bits, so "1F" gives 1, then 31. Empty text would give 0 and more
    // than 16 digits would lose the top ones; the callers here pass 3, 6 or 8 digits.
    uint64_t v = 0;
    for (char c : s) {
        int d = hexDigit(c);
        if (d < 0) return std::nullopt;
        v = (v << 4) | uint64_t(d);
    }
    return v;
}

// Doubles and floats to integers as a number object would: toward zero,
// saturating, NaN as 0.
int64_t truncateToInt(double v)
{
    // The range checks must come before the cast, because converting NaN or an out-of-range double
    // to an integer is undefined. The upper bound is 2^63, one past the largest int64_t, hence >=.
    // So -2.7 gives -2 and 1e30 gives the maximum.
    if (std::isnan(v)) return 0;
    if (v >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (v <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return int64_t(v);
}

// Numeric view of a value: integers and booleans exactly, floating-point
// values as double. nullopt for texts and lists.
struct Number {
    // Tells which view is exact: when true, i holds the value and d may be rounded; when false, d
    // holds it and i is truncated.
    bool integral;
    int64_t i;
    double d;
};

std::optional<Number> asNumber(const PropValue &v)
{
    if (auto p = std::get_if<int64_t>(&v)) return Number{true, *p, double(*p)};
    if (auto p = std::get_if<bool>(&v)) return Number{true, *p ? 1 : 0, *p ? 1.0 : 0.0};
    if (auto p = std::get_if<float>(&v)) return Number{false, truncateToInt(*p), double(*p)};
    if (auto p = std::get_if<double>(&v)) return Number{false, truncateToInt(*p), *p};
    return std::nullopt;
}

// Equality across kinds, so that 1, 1.0 and true match. Any change to what counts as equal has to
// be mirrored in contentHash, or equal sets could be told apart by their hashes.
bool valuesEqual(const PropValue &a, const PropValue &b)
{
    // Values of one kind (nearly always the case) compare directly; a float
    // against a float is the same as their doubles compared.
    if (a.index() == b.index()) {
        switch (a.index()) {
        case 0:
            return *std::get_if<int64_t>(&a) == *std::get_if<int64_t>(&b);
        case 1:
            return *std::get_if<float>(&a) == *std::get_if<float>(&b);
        case 2:
            return *std::get_if<double>(&a) == *std::get_if<double>(&b);
        case 3:
            return *std::get_if<bool>(&a) == *std::get_if<bool>(&b);
        case 4:
            return sameText(*std::get_if<std::string>(&a), *std::get_if<std::string>(&b));
        default:
            // Lists leave the switch here; asNumber gives nothing for them, so they reach the
            // final comparison.
            break;
        }
    }
    auto na = asNumber(a);
    auto nb = asNumber(b);
    if (na || nb) {
        if (!na || !nb) return false;
        // Two integral values compare as integers, since doubles would merge neighbours above
        // 2^53. Otherwise the doubles decide: 1 against 1.5 differs although both have i == 1.
        if (na->integral && nb->integral) return na->i == nb->i;
        return na->d == nb->d;
    }
    return a == b; // texts and lists: same kind and contents
}

// Sorts by name (stably: equal names keep their order, so the last of a run
// is the entry given last) and keeps the last of each name, in place.
// Insertion sort: quick for the few entries a node has.
void sortAndDedupe(std::vector<GenericProps::Entry> &entries)
{
    for (size_t i = 1; i < entries.size(); i++) {
        // Strict less-than keeps equal names in their given order, which the second pass needs to
        // let the last one win.
        if (!(entries[i].first < entries[i - 1].first)) continue;
        GenericProps::Entry e = std::move(entries[i]);
        size_t j = i;
        while (j > 0 && e.first < entries[j - 1].first) {
            entries[j] = std::move(entries[j - 1]);
            j--;
        }
        entries[j] = std::move(e);
    }
    size_t out = 0;
    for (size_t i = 0; i < entries.size(); i++) {
        // Equal names are adjacent after the sort, so looking at the last kept entry is enough.
        // With a=1, a=2, b=3 the second a overwrites the value of the first, and two entries
        // remain.
        if (out > 0 && entries[out - 1].first == entries[i].first) {
            entries[out - 1].second = std::move(entries[i].second);
        } else {
            if (out != i) entries[out] = std::move(entries[i]);
            out++;
        }
    }
    entries.resize(out);
}

} // namespace

// ---- ColorParser ---------------------------------------------------------------------

int64_t ColorParser::parse(std::string_view text, int64_t fallback)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // A single leading '#' is optional; the digit count left after it selects the format.
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    switch (text.size()) {
    case 3: {
        // Each digit doubled into a byte (F -> FF). Three letters that are
        // not all hex digits are a name ("red", "tan") or a slip, not a
        // colour: reading their non-digits as 0 would paint "red" cyan.
        if (!wholeHex(text)) return fallback;
        int64_t rgb[3];
        // Multiplying by 17 doubles a hex digit: 8 becomes 136, which is 0x88. "F80" thus gives
        // 0xFFFF8800, with full alpha added.
        for (int i = 0; i < 3; i++) rgb[i] = hexDigit(text[size_t(i)]) * 17;
        return 0xFF000000LL + (rgb[0] << 16) + (rgb[1] << 8) + rgb[2];
    }
    case 6: {
        auto v = wholeHex(text);
        // Six digits carry no alpha, so it is set to FF. The sum is formed unsigned in 64 bits and
        // stays positive as an int64_t.
        return v ? int64_t(0xFF000000ULL + *v) : fallback;
    }
    case 8: {
        auto v = wholeHex(text);
        // Eight digits are taken as they stand, with the alpha in the top byte.
        return v ? int64_t(*v) : fallback;
    }
    default:
        return fallback;
    }
}

// ---- GenericProps ----------------------------------------------------------------------

GenericProps::GenericProps() = default;

GenericProps::GenericProps(std::vector<Entry> entries) { *this = fromScratch(entries); }

// Builds a set from entries in any order, duplicates allowed. The entries are moved out and the
// vector is left empty, so a caller can fill it again for the next node.
GenericProps GenericProps::fromScratch(std::vector<Entry> &scratch)
{
    GenericProps p;
    const size_t n = scratch.size();
    if (n == 0) return p;
    // The position array below has room for 256 entries; larger sets are sorted in place and
    // handed to fromSorted.
    if (n > 256) {
        sortAndDedupe(scratch);
    } else {
        // Sort positions rather than entries (no string moves while sorting);
        // stable, so the last of equal names is the entry given last.
        uint16_t order[256];
        for (size_t i = 0; i < n; i++) order[i] = uint16_t(i);
        for (size_t i = 1; i < n; i++) {
            uint16_t v = order[i];
            size_t j = i;
            while (j > 0 && scratch[v].first < scratch[order[j - 1]].first) {
                order[j] = order[j - 1];
                j--;
            }
            order[j] = v;
        }
        size_t kept = 0;
        for (size_t i = 0; i < n; i++) {
            // Skips a position when the next one has the same name. For names b, a, b the sorted
            // positions are 1, 0, 2; position 0 is dropped and 1, 2 are kept.
            if (i + 1 < n && scratch[order[i]].first == scratch[order[i + 1]].first) continue; // a later one wins
            order[kept++] = order[i];
        }
        auto array = std::allocate_shared<Entry[]>(PoolAllocator<Entry>{}, kept);
        for (size_t i = 0; i < kept; i++) array[i] = std::move(scratch[order[i]]);
        p.size_ = kept;
        p.entries_ = std::move(array);
        scratch.clear();
        return p;
    }
    return fromSorted(scratch);
}

// Entries must already be sorted by name without duplicates; nothing here checks it. The vector is
// emptied as in fromScratch.
GenericProps GenericProps::fromSorted(std::vector<Entry> &scratch)
{
    GenericProps p;
    if (scratch.empty()) return p;
    auto array = std::allocate_shared<Entry[]>(PoolAllocator<Entry>{}, scratch.size());
    for (size_t i = 0; i < scratch.size(); i++) array[i] = std::move(scratch[i]);
    p.size_ = scratch.size();
    p.entries_ = std::move(array);
    scratch.clear();
    return p;
}

// Gives an array of default entries for the caller to fill, in the form adoptSorted takes over.
std::shared_ptr<GenericProps::Entry[]> GenericProps::allocateEntries(std::size_t n)
{
    return std::allocate_shared<Entry[]>(PoolAllocator<Entry>{}, n);
}

// Takes over a filled array without moving entries. The first n must be sorted by name and unique,
// and hash must be their contentHash or 0 for unknown: a wrong nonzero hash would make equal sets
// compare unequal.
GenericProps GenericProps::adoptSorted(std::shared_ptr<Entry[]> entries, std::size_t n, uint64_t hash)
{
    GenericProps p;
    if (n == 0 || !entries) return p;
    p.size_ = n;
    p.entries_ = std::move(entries);
    p.hash_ = hash;
    return p;
}

namespace {

uint64_t mix(uint64_t h, uint64_t v)
{
    h = (h ^ v) * 0x9E3779B97F4A7C15ULL;
    // Multiplication carries only toward the high bits; the shift folds them back into the low
    // ones.
    return h ^ (h >> 29);
}

uint64_t mixText(uint64_t h, const std::string &s)
{
    const char *p = s.data();
    std::size_t n = s.size();
    // The length goes in first because the zero-padded tail alone cannot tell "a" from "a"
    // followed by a NUL byte.
    h = mix(h, n);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        // memcpy reads the word without needing alignment. An 11-byte text takes one pass here and
        // leaves three bytes for the tail.
        std::memcpy(&w, p + i, 8);
        h = mix(h, w);
    }
    uint64_t tail = 0;
    for (std::size_t k = 0; i < n; i++, k += 8) tail |= uint64_t(uint8_t(p[i])) << k;
    return mix(h, tail);
}

// Numbers hash by their value as a double, so that the kinds operator==
// takes as equal (1 == 1.0 == true, 0 == -0.0) hash alike.
uint64_t mixNumber(uint64_t h, double d)
{
    if (d == 0) d = 0; // -0.0
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return mix(h, bits);
}

} // namespace

// Hash over entries in their stored order, so it is comparable only between sorted, deduplicated
// sets. Large integers that round to the same double collide, which is harmless because operator==
// still compares entries when hashes match.
uint64_t GenericProps::contentHash(std::span<const Entry> entries)
{
    uint64_t h = entries.size();
    for (const Entry &e : entries) {
        h = mixText(h, e.first);
        const PropValue &v = e.second;
        switch (v.index()) {
        case 0:
            h = mixNumber(h, double(*std::get_if<int64_t>(&v)));
            break;
        case 1:
            h = mixNumber(h, double(*std::get_if<float>(&v)));
            break;
        case 2:
            h = mixNumber(h, *std::get_if<double>(&v));
            break;
        case 3:
            h = mixNumber(h, *std::get_if<bool>(&v) ? 1.0 : 0.0);
            break;
        case 4:
            // The 4 here and the 5 for lists keep a text and a list of similar content apart;
            // numbers get no such mark because their kinds may be equal to each other.
            h = mixText(mix(h, 4), *std::get_if<std::string>(&v));
            break;
        default: {
            const StringList &list = *std::get_if<StringList>(&v);
            h = mix(mix(h, 5), list.size());
            for (const std::string &item : list) h = mixText(h, item);
            break;
        }
        }
    }
    // 0 is reserved for "no hash known", so a computed 0 becomes 1.
    return h ? h : 1;
}

// Binary search by name. An empty set has a null array and size 0, so begin equals end and the
// result is null. The pointer refers into the shared array and must not outlive it.
const PropValue *GenericProps::find(std::string_view key) const
{
    const Entry *begin = entries_.get();
    const Entry *end = begin + size_;
    const Entry *it = std::lower_bound(
        begin, end, key, [](const Entry &e, std::string_view k) { return std::string_view(e.first) < k; });
    if (it == end || it->first != key) return nullptr;
    return &it->second;
}

std::string GenericProps::getString(std::string_view key, std::string_view fallback) const
{
    const PropValue *v = find(key);
    if (v) {
        if (auto s = std::get_if<std::string>(v)) return *s;
    }
    return std::string(fallback);
}

int64_t GenericProps::getInt(std::string_view key, int64_t fallback) const
{
    const PropValue *v = find(key);
    if (!v) return fallback;
    auto n = asNumber(*v);
    // Booleans read as 0 or 1 and fractions are cut, so 2.9 gives 2; texts and lists give the
    // fallback.
    return n ? n->i : fallback;
}

float GenericProps::getFloat(std::string_view key, float fallback) const
{
    const PropValue *v = find(key);
    if (!v) return fallback;
    if (auto f = std::get_if<float>(v)) return *f;
    auto n = asNumber(*v);
    if (!n) return fallback;
    // Integers convert straight to float, rounding once instead of first to double and then again.
    return n->integral ? float(n->i) : float(n->d);
}

bool GenericProps::getBool(std::string_view key, bool fallback) const
{
    const PropValue *v = find(key);
    if (v) {
        // Only a real boolean counts: an integer 1 yields the fallback, unlike getInt, which
        // accepts booleans.
        if (auto b = std::get_if<bool>(v)) return *b;
    }
    return fallback;
}

int64_t GenericProps::getColor(std::string_view key, int64_t fallback) const
{
    const PropValue *v = find(key);
    if (!v) return fallback;
    // Texts are parsed, with unreadable ones giving the fallback; numbers are used unchanged as
    // the colour value.
    if (auto s = std::get_if<std::string>(v)) return ColorParser::parse(*s, fallback);
    auto n = asNumber(*v);
    return n ? n->i : fallback;
}

int64_t GenericProps::getCallbackId(std::string_view key) const
{
    const PropValue *v = find(key);
    if (!v) return 0;
    auto n = asNumber(*v);
    // 0 stands for no callback, whether the key is missing or its value is not a number.
    return n ? n->i : 0;
}

StringList GenericProps::getStringList(std::string_view key) const
{
    const PropValue *v = find(key);
    if (v) {
        if (auto l = std::get_if<StringList>(v)) return *l;
    }
    return {};
}

bool GenericProps::has(std::string_view key) const { return find(key) != nullptr; }

bool GenericProps::operator==(const GenericProps &other) const
{
    if (entries_ == other.entries_ && size_ == other.size_) return true;
    if (size_ != other.size_) return false;
    // Hashes can only prove a difference, and only when both are known; equal hashes still lead to
    // the full comparison.
    if (hash_ && other.hash_ && hash_ != other.hash_) return false;
    const Entry *a = entries_.get();
    const Entry *b = other.entries_.get();
    for (size_t i = 0; i < size_; i++) {
        // Pairing by index works because both arrays are sorted by name with no duplicates.
        if (!sameText(a[i].first, b[i].first) || !valuesEqual(a[i].second, b[i].second)) return false;
    }
    return true;
}

// ---- FerroUINode ------------------------------------------------------------------------

FerroUINode::FerroUINode(uint32_t id_, std::string type_, std::optional<NodeLayout> layout_,
                         std::optional<NodeStyle> style_, GenericProps props_, uint32_t onPress_, uint32_t onLongPress_,
                         NodeList children)
    : id(id_), type(std::move(type_)), layout(layout_), style(style_), props(std::move(props_)), onPress(onPress_),
      onLongPress(onLongPress_), children_(std::move(children))
{
    measure();
}

// Uses the children's cached values, so only direct children are visited. A leaf has depth 1 and
// size 1; a node with two leaves has depth 2 and size 3. Null children count for nothing.
void FerroUINode::measure()
{
    uint32_t depth = 0;
    uint64_t size = 1;
    for (const auto &c : children_) {
        if (!c) continue;
        depth = std::max(depth, c->depth_);
        size += c->size_;
    }
    depth_ = depth + 1;
    // The sum is kept in 64 bits and capped, since a subtree shared many times could wrap a 32-bit
    // count to a small number.
    size_ = uint32_t(std::min<uint64_t>(size, std::numeric_limits<uint32_t>::max()));
}

NodePtr FerroUINode::make(uint32_t id, std::string type, std::optional<NodeLayout> layout,
                          std::optional<NodeStyle> style, GenericProps props, uint32_t onPress, uint32_t onLongPress,
                          NodeList children)
{
    return std::allocate_shared<const FerroUINode>(PoolAllocator<FerroUINode>{}, id, std::move(type), layout, style,
                                                   std::move(props), onPress, onLongPress, std::move(children));
}

NodePtr FerroUINode::copy(std::optional<NodeList> children) const
{
    // No argument keeps the present children, while an empty list gives a node without any. The
    // child nodes are not cloned, and the copied props keep the same entry array, so comparing
    // them later ends at the first check.
    if (!children) return make(id, type, layout, style, props, onPress, onLongPress, children_);
    return make(id, type, layout, style, props, onPress, onLongPress, std::move(*children));
}

bool deepEquals(const FerroUINode &a, const FerroUINode &b)
{
    // Subtrees shared between two trees end here without being walked.
    if (&a == &b) return true;
    if (a.id != b.id || a.type != b.type || a.layout != b.layout || a.style != b.style || a.onPress != b.onPress ||
        a.onLongPress != b.onLongPress || !(a.props == b.props) || a.children().size() != b.children().size())
        return false;
    for (size_t i = 0; i < a.children().size(); i++) {
        const auto &ca = a.children()[i];
        const auto &cb = b.children()[i];
        if (!ca || !cb) {
            // Reached when at least one child is null: two nulls match, a null against a node does
            // not.
            if (ca != cb) return false;
            continue;
        }
        if (!deepEquals(*ca, *cb)) return false;
    }
    return true;
}

} // namespace ferro
