// The app's picture of a published element tree: plain, immutable records
// that every renderer reads. Nodes are shared (one object may be part of
// several trees) and compare by identity, so a view is rebuilt exactly when
// the diff gave it a different node object. Toolkit-free.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// The size and basis modes are the wire format's codes (FRVN_SIZE_*,
// FRVN_BASIS_*): the decoder copies them from the record as they are.
#include "ferro_element_format.h"

namespace ferro {

// ---- layout and style ----------------------------------------------------------

// The flex layout fields of a node record, in record order. Equality is field
// by field; a NaN field never compares equal.
struct NodeLayout {
    float width = 0;
    int widthMode = FRVN_SIZE_WRAP;
    float height = 0;
    int heightMode = FRVN_SIZE_WRAP;
    float paddingTop = 0;
    float paddingRight = 0;
    float paddingBottom = 0;
    float paddingLeft = 0;
    float marginTop = 0;
    float marginRight = 0;
    float marginBottom = 0;
    float marginLeft = 0;
    float flexGrow = 0;
    float flexShrink = 1;
    int alignSelf = 0;
    int alignItems = 0;
    int justifyContent = 0;
    float gap = 0;
    int safeArea = 0;
    float minWidth = 0;
    float minHeight = 0;
    float maxWidth = 0;
    float maxHeight = 0;
    float flexBasis = 0;
    int flexBasisMode = FRVN_BASIS_AUTO;
    int flexWrap = 0;
    int flexDirection = 0;
    int positionType = 0;
    float positionTop = 0;
    float positionRight = 0;
    float positionBottom = 0;
    float positionLeft = 0;
    int display = 0;
    int overflow = 0;
    int alignContent = 0;
    int direction = 0;
    float aspectRatio = 0;
    float rowGap = 0;

    bool operator==(const NodeLayout &) const = default;
};

// Colours are ARGB; the reader delivers the record's 32 bits sign-extended,
// so an opaque colour is negative and its low 32 bits are the ARGB value.
struct NodeStyle {
    int64_t bgColor = 0;
    float borderRadius = 0;
    float borderWidth = 0;
    int64_t borderColor = 0;
    float opacity = 1;
    float elevation = 0;

    bool operator==(const NodeStyle &) const = default;
};

// Text equality without a library call for the short texts (names, types,
// labels) that the diff compares by the thousand.
inline bool sameText(const std::string &a, const std::string &b)
{
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    const char *p = a.data();
    const char *q = b.data();
    if (n > 32) return std::char_traits<char>::compare(p, q, n) == 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, p + i, 8);
        std::memcpy(&y, q + i, 8);
        if (x != y) return false;
    }
    for (; i < n; i++) {
        if (p[i] != q[i]) return false;
    }
    return true;
}

// ---- properties ----------------------------------------------------------------

using StringList = std::vector<std::string>;
// What a property holds: integers (tags u8..u32, i32, color, callback),
// single-precision numbers (f32), booleans, texts and text lists; doubles for
// values put in by code.
using PropValue = std::variant<int64_t, float, double, bool, std::string, StringList>;

// ARGB colour from text: 3, 6 or 8 hex digits, optional '#'; anything else
// (a colour name, a stray character) gives the fallback.
struct ColorParser {
    static constexpr int64_t defaultColor = 0xFF000000LL;
    static int64_t parse(std::string_view text, int64_t fallback = defaultColor);
};

// The callback field of an event for a published callback id: 0 (send
// nothing) for an id below 1 or past the field's 32 bits.
inline uint32_t eventCallbackId(int64_t id) { return id > 0 && id <= int64_t(UINT32_MAX) ? uint32_t(id) : 0; }

// A node's properties: one immutable map from name to value with typed
// getters. Copies share the map.
class GenericProps {
public:
    using Entry = std::pair<std::string, PropValue>;

    GenericProps();
    // Later entries with a name already present replace the earlier ones.
    explicit GenericProps(std::vector<Entry> entries);
    // Takes the entries out of 'scratch' (left empty, its capacity kept for
    // the next node): one allocation per props map.
    static GenericProps fromScratch(std::vector<Entry> &scratch);
    // As fromScratch, for entries already sorted by name with no name twice.
    static GenericProps fromSorted(std::vector<Entry> &scratch);
    // For a decoder that builds each entry where it stays: 'n' empty entries
    // to be filled in name order, no name twice, then handed to adoptSorted
    // with their contentHash.
    static std::shared_ptr<Entry[]> allocateEntries(std::size_t n);
    static GenericProps adoptSorted(std::shared_ptr<Entry[]> entries, std::size_t n, uint64_t hash);
    // A hash that equal entries (by operator==) always share, never 0: maps
    // whose hashes differ are unequal without a look at their entries.
    static uint64_t contentHash(std::span<const Entry> entries);

    std::string getString(std::string_view key, std::string_view fallback = "") const;
    int64_t getInt(std::string_view key, int64_t fallback = 0) const;
    float getFloat(std::string_view key, float fallback = 0) const;
    bool getBool(std::string_view key, bool fallback = false) const;
    int64_t getColor(std::string_view key, int64_t fallback = ColorParser::defaultColor) const;
    int64_t getCallbackId(std::string_view key) const;
    StringList getStringList(std::string_view key) const;
    bool has(std::string_view key) const;
    bool isEmpty() const { return size_ == 0; }
    std::size_t size() const { return size_; }

    const PropValue *find(std::string_view key) const;
    // Entries sorted by name.
    std::span<const Entry> entries() const { return {entries_.get(), size_}; }

    // Same names, and values equal as numbers across integer, floating-point
    // and boolean kinds (1 == 1.0 == true), texts and lists exactly.
    bool operator==(const GenericProps &other) const;

private:
    std::shared_ptr<const Entry[]> entries_;
    std::size_t size_ = 0;
    uint64_t hash_ = 0; // contentHash, when the maker gave it; 0: not known
};

// ---- nodes and trees -----------------------------------------------------------

class FerroUINode;
using NodePtr = std::shared_ptr<const FerroUINode>;
using NodeList = std::vector<NodePtr>;

// One element. Immutable; shared between trees; equal only to itself (compare
// NodePtr values). Also knows the depth and size of its subtree, so the
// reader can bound what a reused subtree adds to a tree.
class FerroUINode {
public:
    FerroUINode(uint32_t id, std::string type, std::optional<NodeLayout> layout, std::optional<NodeStyle> style,
                GenericProps props, uint32_t onPress, uint32_t onLongPress, NodeList children);

    static NodePtr make(uint32_t id, std::string type, std::optional<NodeLayout> layout, std::optional<NodeStyle> style,
                        GenericProps props, uint32_t onPress, uint32_t onLongPress, NodeList children);

    // A new node with every field of this one and the given children; without
    // children it holds the same child objects as this one.
    NodePtr copy(std::optional<NodeList> children = std::nullopt) const;

    uint32_t id;
    std::string type;
    std::optional<NodeLayout> layout;
    std::optional<NodeStyle> style;
    GenericProps props;
    uint32_t onPress;
    uint32_t onLongPress;

    const NodeList &children() const { return children_; }
    // 1 for a leaf.
    uint32_t depth() const { return depth_; }
    // Nodes in this subtree, counting shared objects each time they appear
    // (saturating).
    uint32_t subtreeSize() const { return size_; }

private:
    void measure();

    NodeList children_;
    uint32_t depth_ = 1;
    uint32_t size_ = 1;
};

struct FerroUITree {
    int64_t version = 0;
    int64_t callbackCount = 0;
    NodePtr root;
};

// Compares two subtrees by content (type, id, fields, props, children in
// order). For tests and diagnostics; the diff never uses it.
bool deepEquals(const FerroUINode &a, const FerroUINode &b);

} // namespace ferro
