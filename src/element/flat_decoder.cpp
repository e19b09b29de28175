/*
 * Turns one frame, a flat run of fixed-size node records in pre-order plus a buffer of property
 * blobs, into a tree of nodes. readTreeFromFlatBuffer checks the sizes and runs a Reader, which
 * takes records front to back and finishes a parent once its children are read. Properties are
 * decoded per node into name-sorted entries, and texts are copied, so the tree keeps no pointer
 * into the buffers. A reuse record stands for a whole subtree of the previous tree, found through
 * an id index; one that cannot be resolved is left out and counted, so callers must look at the
 * miss count as well as at the tree.
 */
#include "flat_decoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <string_view>
#include <type_traits>

#include "console_log.h"
#include "ferro_element_format.h"

namespace ferro {

namespace {

// A plain on/off switch read from whichever thread decodes; relaxed access is enough as no other
// data depends on it.
std::atomic<bool> g_logging{true};

// Property names by key id: the extension's own table.
constexpr std::string_view kPropKeyNames[] = {FRVN_PROP_KEY_NAMES};
static_assert(std::size(kPropKeyNames) == FRVN_PROP_KEY_COUNT, "one name per property key id");

// Each key id's place in name order: a blob of table keys (the usual kind)
// is put in name order by comparing numbers, not texts.
struct KeyRanks {
    // Indexed by key id, not by rank. Keys are one byte in a blob, so ids and ranks fit uint8_t.
    uint8_t rank[FRVN_PROP_KEY_COUNT];
    KeyRanks()
    {
        uint8_t ids[FRVN_PROP_KEY_COUNT];
        for (unsigned i = 0; i < FRVN_PROP_KEY_COUNT; i++) ids[i] = uint8_t(i);
        // Sorts the ids by name; the loop after it inverts that list. With names "b", "a", "c" the
        // sorted ids are 1, 0, 2, which gives rank[0] = 1, rank[1] = 0 and rank[2] = 2.
        std::sort(std::begin(ids), std::end(ids),
                  [](uint8_t a, uint8_t b) { return kPropKeyNames[a] < kPropKeyNames[b]; });
        for (unsigned i = 0; i < FRVN_PROP_KEY_COUNT; i++) rank[ids[i]] = uint8_t(i);
    }
};
// Filled during static initialisation from a constexpr table and constant afterwards, so threads
// read it without a lock. Initialisers of other source files must not decode properties, since
// this may not be filled yet.
const KeyRanks kKeyRanks;

void log(const std::string &line)
{
    if (g_logging.load(std::memory_order_relaxed)) consoleLog(line);
}

// Little-endian, read byte by byte, so the address needs no alignment: 34 12 gives 0x1234. Callers
// check the range first.
uint16_t u16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t *p)
{
    // The casts come before the shifts: a byte of 0x80 or more shifted by 24 as a signed int would
    // not fit.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
// Sign-extends through int32_t, so a value with the top bit set comes out negative: 0xFF0000FF
// becomes -16776961. Whoever compares colours must use the same form.
int64_t i32(const uint8_t *p) { return int64_t(int32_t(u32(p))); }
float f32(const uint8_t *p)
{
    uint32_t v = u32(p);
    float f;
    // Copies the bits, which avoids the undefined behaviour of reading an integer through a float
    // pointer; 0x3F800000 gives 1.0.
    std::memcpy(&f, &v, sizeof f);
    return f;
}

// Needs a full record at 'r', which Reader::step has checked. Mode and alignment bytes are passed
// on raw, without a check that they name a known value.
NodeLayout readLayout(const uint8_t *r)
{
    NodeLayout l;
    l.width = f32(r + FRVN_NODE_WIDTH);
    l.widthMode = r[FRVN_NODE_WIDTH_MODE];
    l.height = f32(r + FRVN_NODE_HEIGHT);
    l.heightMode = r[FRVN_NODE_HEIGHT_MODE];
    // Four-sided values are four floats, 4 bytes apart, in the order top, right, bottom, left;
    // margin and position follow the same order.
    l.paddingTop = f32(r + FRVN_NODE_PADDING);
    l.paddingRight = f32(r + FRVN_NODE_PADDING + 4);
    l.paddingBottom = f32(r + FRVN_NODE_PADDING + 8);
    l.paddingLeft = f32(r + FRVN_NODE_PADDING + 12);
    l.marginTop = f32(r + FRVN_NODE_MARGIN);
    l.marginRight = f32(r + FRVN_NODE_MARGIN + 4);
    l.marginBottom = f32(r + FRVN_NODE_MARGIN + 8);
    l.marginLeft = f32(r + FRVN_NODE_MARGIN + 12);
    l.flexGrow = f32(r + FRVN_NODE_FLEX_GROW);
    l.flexShrink = f32(r + FRVN_NODE_FLEX_SHRINK);
    l.alignSelf = r[FRVN_NODE_ALIGN_SELF];
    l.alignItems = r[FRVN_NODE_ALIGN_ITEMS];
    l.justifyContent = r[FRVN_NODE_JUSTIFY];
    l.gap = f32(r + FRVN_NODE_GAP);
    l.safeArea = r[FRVN_NODE_SAFE_AREA];
    l.minWidth = f32(r + FRVN_NODE_MIN_WIDTH);
    l.minHeight = f32(r + FRVN_NODE_MIN_HEIGHT);
    l.maxWidth = f32(r + FRVN_NODE_MAX_WIDTH);
    l.maxHeight = f32(r + FRVN_NODE_MAX_HEIGHT);
    l.flexBasis = f32(r + FRVN_NODE_FLEX_BASIS);
    l.flexBasisMode = r[FRVN_NODE_BASIS_MODE];
    l.flexWrap = r[FRVN_NODE_FLEX_WRAP];
    l.flexDirection = r[FRVN_NODE_FLEX_DIRECTION];
    l.positionType = r[FRVN_NODE_POSITION_TYPE];
    l.positionTop = f32(r + FRVN_NODE_POSITION);
    l.positionRight = f32(r + FRVN_NODE_POSITION + 4);
    l.positionBottom = f32(r + FRVN_NODE_POSITION + 8);
    l.positionLeft = f32(r + FRVN_NODE_POSITION + 12);
    l.display = r[FRVN_NODE_DISPLAY];
    l.overflow = r[FRVN_NODE_OVERFLOW];
    l.alignContent = r[FRVN_NODE_ALIGN_CONTENT];
    l.direction = r[FRVN_NODE_DIRECTION];
    l.aspectRatio = f32(r + FRVN_NODE_ASPECT_RATIO);
    l.rowGap = f32(r + FRVN_NODE_ROW_GAP);
    return l;
}

NodeStyle readStyle(const uint8_t *r)
{
    NodeStyle s;
    s.bgColor = i32(r + FRVN_NODE_BG_COLOR);
    s.borderRadius = f32(r + FRVN_NODE_BORDER_RADIUS);
    s.borderWidth = f32(r + FRVN_NODE_BORDER_WIDTH);
    s.borderColor = i32(r + FRVN_NODE_BORDER_COLOR);
    s.opacity = f32(r + FRVN_NODE_OPACITY);
    s.elevation = f32(r + FRVN_NODE_ELEVATION);
    return s;
}

// State for decoding one frame. It borrows the buffers, the type names, the previous tree and the
// result, which must outlive it, and is used for one readRoot call.
struct Reader {
    const uint8_t *flat;
    size_t flatSize;
    const uint8_t *prop;
    size_t propSize;
    const std::vector<std::string> &types;
    const FerroUITree *previous;
    std::optional<std::unordered_map<uint32_t, NodePtr>> index; // built at the first reuse record
    size_t pos = 0;
    uint64_t total = 0; // nodes of the tree so far, shared subtrees counted in full
    DecodeResult &result;

    // Comparing 'pos' first keeps the unsigned subtraction from wrapping. A partial record at the
    // end of the buffer does not count as a record.
    bool hasRecord() const { return pos <= flatSize && flatSize - pos >= FRVN_NODE_SIZE; }

    // A record whose children are being read.
    struct Open {
        // Points into the flat buffer; the node's fixed fields are read from it only in finish().
        const uint8_t *rec;
        GenericProps props;
        // Children the record announced that have not been tried yet; the count includes ones that
        // later turn out to be missing.
        uint32_t remaining;
        NodeList children;
    };

    GenericProps propsOf(const uint8_t *r) const
    {
        uint16_t propsLen = u16(r + FRVN_NODE_PROPS_LEN);
        // An empty set rather than an error. Offset and length are checked against the buffer by
        // readPropsFromBuffer.
        if (propsLen == 0 || !prop) return {};
        return readPropsFromBuffer(prop, propSize, u32(r + FRVN_NODE_PROPS_OFFSET), propsLen);
    }

    NodePtr finish(const uint8_t *r, GenericProps props, NodeList children) const
    {
        uint16_t typeIndex = u16(r + FRVN_NODE_TYPE);
        // An index past the type table falls back to "column", the same name readRegionTypeTable
        // gives to entries it cannot read.
        std::string type = typeIndex < types.size() ? types[typeIndex] : std::string("column");
        return FerroUINode::make(u32(r + FRVN_NODE_ID), std::move(type), readLayout(r), readStyle(r), std::move(props),
                                 u32(r + FRVN_NODE_ON_PRESS), u32(r + FRVN_NODE_ON_LONG_PRESS), std::move(children));
    }

    // Reads the record at 'pos' as a node at 'depth' (the root is 1). A node
    // without children (or a reused one, or none) comes back at once; a node
    // with children is pushed onto 'stack' and finished when they are read.
    NodePtr step(uint32_t depth, std::vector<Open> &stack)
    {
        if (!hasRecord() || depth > kMaxTreeDepth) return nullptr;
        const uint8_t *r = flat + pos;
        // Moves on before the reuse test, so a reuse record that fails to resolve is still
        // consumed and the next sibling is read from its own record.
        pos += FRVN_NODE_SIZE;
        // A reuse record takes one slot, whatever the size of the subtree it stands for; its id is
        // the only other field read.
        if (r[FRVN_NODE_FLAGS] & FRVN_NODE_FLAG_REUSE) return reuse(u32(r + FRVN_NODE_ID), depth);
        total++;
        uint16_t childCount = u16(r + FRVN_NODE_CHILD_COUNT);
        if (childCount == 0) return finish(r, propsOf(r), {});
        Open open{r, propsOf(r), childCount, {}};
        // The count comes from the frame and can be up to 65535, so the advance allocation is
        // capped at 64 and larger lists grow as children arrive.
        open.children.reserve(childCount < 64 ? childCount : 64);
        stack.push_back(std::move(open));
        // Null here means "pushed", yet null is also the answer for a missing node. readRoot tells
        // the two apart by the stack's size.
        return nullptr;
    }

    // Pre-order records, read with an explicit stack: a tree may be as deep
    // as a frame has records, deeper than a thread's stack likes to recurse.
    NodePtr readRoot()
    {
        std::vector<Open> stack;
        // For records A (2 children), B (1 child), C, D: A and B are pushed, C goes into B, B is
        // finished into A, D goes into A, and A is returned as the root.
        NodePtr root = step(1, stack);
        while (!stack.empty()) {
            Open &top = stack.back();
            // When the records run out early, the open nodes are closed one after another with the
            // children they have so far.
            if (top.remaining > 0 && hasRecord() && stack.size() < kMaxTreeDepth) {
                // Must happen before step(), which may push and move the stack's storage, leaving
                // 'top' dangling. It counts the attempt, so a child left out does not make the
                // parent claim a record belonging to someone else.
                top.remaining--;
                size_t depthBefore = stack.size();
                NodePtr child = step(uint32_t(depthBefore + 1), stack);
                // A child that comes back without a node is left out.
                if (stack.size() == depthBefore && child) stack.back().children.push_back(std::move(child));
                continue;
            }
            // Moved out before the pop destroys it; finish() then consumes the properties and the
            // child list.
            Open done = std::move(stack.back());
            stack.pop_back();
            NodePtr node = finish(done.rec, std::move(done.props), std::move(done.children));
            // The last open node is the root, so decoding ends here even if records remain.
            if (stack.empty()) return node;
            stack.back().children.push_back(std::move(node));
        }
        // Reached only when the first step pushed nothing: a root without children, a reused root,
        // or null.
        return root;
    }

    NodePtr reuse(uint32_t id, uint32_t depth)
    {
        result.reuseRecords++;
        // Frames without reuse records skip this walk over the old tree. With no previous tree the
        // index is empty and each lookup is a miss.
        if (!index) index = buildIdNodeIndex(previous);
        auto it = index->find(id);
        if (it == index->end()) {
            result.reuseMisses++;
            log("FerroElementBridge: REUSE flag set for id=" + std::to_string(id) +
                " but no prior node in index — skipping");
            return nullptr;
        }
        const NodePtr &node = it->second;
        // A subtree of depth 4 placed at level 3 reaches level 6 (3 - 1 + 4). The node total
        // matters because several reuse records can name one large subtree, so a small frame could
        // otherwise describe an enormous tree.
        if (uint64_t(depth) - 1 + node->depth() > kMaxTreeDepth || total + node->subtreeSize() > kMaxTreeNodes) {
            result.reuseMisses++;
            log("FerroElementBridge: REUSE of id=" + std::to_string(id) + " refused — the tree would exceed " +
                std::to_string(kMaxTreeDepth) + " levels or " + std::to_string(kMaxTreeNodes) + " nodes");
            return nullptr;
        }
        // Shared subtrees count in full each time they appear, since later walks over the tree
        // visit them each time.
        total += node->subtreeSize();
        return node;
    }
};

} // namespace

// Silences the messages only; failures and miss counts are still reported in the DecodeResult.
void setDecoderLogging(bool enabled) { g_logging.store(enabled, std::memory_order_relaxed); }

// Checks the whole range and accepts an empty one. Zero bytes count as ordinary ASCII.
bool isValidUtf8(const uint8_t *p, size_t n)
{
    size_t i = 0;
    while (i < n) {
        uint8_t c = p[i];
        if (c < 0x80) {
            i++;
            continue;
        }
        size_t len;
        uint32_t cp;
        // C0 and C1 are left out because they could only begin overlong forms; a stray
        // continuation byte also ends in the final else.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // 'i' is below 'n' here, so the subtraction cannot wrap; a sequence cut off by the end is
        // invalid.
        if (n - i < len) return false;
        for (size_t k = 1; k < len; k++) {
            uint8_t cc = p[i + k];
            if ((cc & 0xC0) != 0x80) return false;
            // Adds six bits per continuation byte: E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

namespace {

// readString without the copy: the text's bytes in the buffer ("" when cut,
// empty or not UTF-8) and the position after what was consumed.
std::pair<std::string_view, size_t> stringAt(const uint8_t *base, size_t pos, size_t limit)
{
    // Without room for the length field nothing is consumed, so a loop over strings must test for
    // two bytes itself, as forEachListItem does.
    if (pos > limit || limit - pos < 2) return {std::string_view(), pos};
    size_t k = u16(base + pos);
    // Compares by subtraction, so a large length cannot overflow the sum. Bytes 02 00 68 69 at
    // position 10 give "hi" and next position 14.
    if (k != 0 && limit - pos - 2 >= k) {
        const uint8_t *s = base + pos + 2;
        std::string_view text = isValidUtf8(s, k) ? std::string_view(reinterpret_cast<const char *>(s), k)
                                                  : std::string_view();
        // Text that is not UTF-8 becomes "" but is still skipped in full, which keeps the
        // following entries aligned.
        return {text, pos + 2 + k};
    }
    // A zero length, or one larger than the range, consumes just the two length bytes.
    return {std::string_view(), pos + 2};
}

// One entry of a blob as read in the first pass: the name and the value's
// bytes still in the buffer, so that the entry is built once, where it stays.
// Plain data (no constructor runs for the array of them).
struct BlobItem {
    // Tells which value fields below are set: Int and Bool use 'i', Float 'f', Text 'text' and
    // 'textLen', List 'listCount' and 'listPos'. The others are uninitialised.
    enum Kind : uint8_t { Int, Float, Bool, Text, List };
    const char *name;
    uint32_t nameLen;
    Kind kind;
    uint8_t rank; // name order among table keys (when every key is one)
    unsigned listCount;
    int64_t i;
    float f;
    const char *text;
    size_t textLen;
    size_t listPos; // first item of a list

    std::string_view nameView() const { return {name, nameLen}; }
};
// readPropsFromBuffer keeps 256 of these on the stack for each blob; a constructor or default
// member value would run for all of them per node.
static_assert(std::is_trivially_default_constructible_v<BlobItem>);

// Lists are read twice (counted, then built): both passes stop alike.
template <class Item>
size_t forEachListItem(const uint8_t *prop, size_t p, size_t limit, unsigned n, Item item)
{
    // Needs p <= limit on entry. stringAt does not step past 'limit', so that stays true from item
    // to item.
    for (unsigned i = 0; i < n && limit - p >= 2; i++) {
        auto [text, next] = stringAt(prop, p, limit);
        item(text);
        p = next;
    }
    return p;
}

} // namespace

std::pair<std::string, size_t> readString(const uint8_t *base, size_t pos, size_t limit)
{
    auto [text, next] = stringAt(base, pos, limit);
    // Copies the text, so the result stays valid after the buffer is gone.
    return {std::string(text), next};
}

// Works in two passes: the first notes names and value positions while the bytes are checked, the
// second builds the surviving entries after sorting and removing duplicates. The buffer must stay
// unchanged throughout.
GenericProps readPropsFromBuffer(const uint8_t *prop, size_t propSize, uint64_t offset, int64_t size)
{
    if (!prop || size <= 0) return {};
    // 64-bit sum: offset + size cannot wrap.
    if (offset > propSize || uint64_t(size) > propSize - offset) return {};
    // Reads stop at this blob's own end, not at the buffer's, so a bad entry cannot run into
    // another node's properties.
    const size_t limit = size_t(offset) + size_t(size);
    size_t p = size_t(offset);
    // One byte, so at most 255 entries follow; the 256-slot arrays and the uint8_t indexes in
    // 'order' rely on that.
    unsigned count = prop[p++];
    if (count == 0) return {};
    BlobItem items[256];
    size_t n = 0;
    bool tableKeys = true; // every name so far came from the key table
    for (unsigned e = 0; e < count; e++) {
        // An entry needs at least a key byte and a tag byte.
        if (limit - p < 2) break;
        unsigned key = prop[p++];
        // The slot is claimed only when n++ runs after a value was read; a dropped entry's slot is
        // overwritten by the next one.
        BlobItem &item = items[n];
        if (key < std::size(kPropKeyNames)) {
            item.name = kPropKeyNames[key].data();
            item.nameLen = uint32_t(kPropKeyNames[key].size());
            item.rank = kKeyRanks.rank[key];
        } else {
            // A key id outside the table means the name itself follows as a length-prefixed
            // string.
            auto [inlineName, next] = stringAt(prop, p, limit);
            item.name = inlineName.data();
            item.nameLen = uint32_t(inlineName.size());
            p = next;
            // Ranks exist for table keys alone, so a single inline name switches the whole blob to
            // comparing texts. The resulting order is the same either way.
            tableKeys = false;
        }
        if (p >= limit) break;
        unsigned tag = prop[p++];
        size_t left = limit - p;
        bool cut = false;
        switch (tag) {
        case FRVN_VAL_U8:
            if (left < 1) {
                // The break leaves only the switch; the flag ends the entry loop after it. Entries
                // read before the cut are kept.
                cut = true;
                break;
            }
            item.kind = BlobItem::Int;
            item.i = int64_t(prop[p]);
            p += 1;
            n++;
            break;
        case FRVN_VAL_U16:
            if (left < 2) {
                cut = true;
                break;
            }
            item.kind = BlobItem::Int;
            item.i = int64_t(u16(prop + p));
            p += 2;
            n++;
            break;
        case FRVN_VAL_U32:
        case FRVN_VAL_I32:
        case FRVN_VAL_COLOR:
        case FRVN_VAL_CALLBACK:
            if (left < 4) {
                cut = true;
                break;
            }
            item.kind = BlobItem::Int;
            item.i = i32(prop + p);
            p += 4;
            n++;
            break;
        case FRVN_VAL_F32:
            if (left < 4) {
                cut = true;
                break;
            }
            item.kind = BlobItem::Float;
            item.f = f32(prop + p);
            p += 4;
            n++;
            break;
        case FRVN_VAL_BOOL:
            if (left < 1) {
                cut = true;
                break;
            }
            item.kind = BlobItem::Bool;
            item.i = prop[p] != 0;
            p += 1;
            n++;
            break;
        case FRVN_VAL_STRING: {
            auto [text, next] = stringAt(prop, p, limit);
            item.kind = BlobItem::Text;
            // Still a pointer into the property buffer; the copy is made when the entry is built.
            item.text = text.data();
            item.textLen = text.size();
            p = next;
            n++;
            break;
        }
        case FRVN_VAL_STRING_ARRAY: {
            if (left < 2) {
                cut = true;
                break;
            }
            item.kind = BlobItem::List;
            item.listCount = u16(prop + p);
            p += 2;
            // Remembered so that the second pass can walk the same items again.
            item.listPos = p;
            // An item needs at least its length field; items the range cannot
            // hold are left out rather than made up as empty texts.
            p = forEachListItem(prop, p, limit, item.listCount, [](std::string_view) {});
            n++;
            break;
        }
        default:
            // An unknown tag skips one byte and keeps no entry.
            if (p < limit) p += 1;
            break;
        }
        if (cut) break;
    }
    if (n == 0) return {};

    // Name order, stable (equal names keep their order, so the last of a run
    // is the one given last); the last of each name is kept. Table keys
    // compare by rank, other names by their bytes.
    uint8_t order[256];
    for (size_t i = 0; i < n; i++) order[i] = uint8_t(i);
    auto before = [&](uint8_t a, uint8_t b) {
        return tableKeys ? items[a].rank < items[b].rank : items[a].nameView() < items[b].nameView();
    };
    // Insertion sort over indexes, so the items stay in place. Ranks 7, 2, 7 turn order 0, 1, 2
    // into 1, 0, 2; the strict comparison leaves the two 7s in the order given.
    for (size_t i = 1; i < n; i++) {
        uint8_t v = order[i];
        size_t j = i;
        while (j > 0 && before(v, order[j - 1])) {
            order[j] = order[j - 1];
            j--;
        }
        order[j] = v;
    }
    size_t kept = 0;
    for (size_t i = 0; i < n; i++) {
        // Neighbours that do not precede each other in either direction have equal names. In the
        // example above index 0 is skipped and 1, 2 remain.
        if (i + 1 < n && !before(order[i], order[i + 1]) && !before(order[i + 1], order[i]))
            continue; // a later one wins
        // 'kept' does not exceed 'i', so writing back into the same array overwrites only places
        // already looked at.
        order[kept++] = order[i];
    }
    std::shared_ptr<GenericProps::Entry[]> entries = GenericProps::allocateEntries(kept);
    for (size_t i = 0; i < kept; i++) {
        const BlobItem &item = items[order[i]];
        GenericProps::Entry &entry = entries[i];
        entry.first.assign(item.name, item.nameLen);
        switch (item.kind) {
        case BlobItem::Int:
            entry.second = item.i;
            break;
        case BlobItem::Float:
            entry.second = item.f;
            break;
        case BlobItem::Bool:
            entry.second = item.i != 0;
            break;
        case BlobItem::Text:
            entry.second.emplace<std::string>(item.text, item.textLen);
            break;
        case BlobItem::List: {
            StringList &list = entry.second.emplace<StringList>();
            list.reserve(item.listCount);
            forEachListItem(prop, item.listPos, limit, item.listCount,
                            [&](std::string_view text) { list.emplace_back(text); });
            break;
        }
        }
    }
    // Taken over the sorted, duplicate-free entries, so the order in which a blob listed them has
    // no influence. It must come before the move on the next line empties 'entries'.
    uint64_t hash = GenericProps::contentHash({entries.get(), kept});
    return GenericProps::adoptSorted(std::move(entries), kept, hash);
}

// Maps ids to the nodes of a decoded tree; a null or rootless tree gives an empty map.
std::unordered_map<uint32_t, NodePtr> buildIdNodeIndex(const FerroUITree *tree)
{
    std::unordered_map<uint32_t, NodePtr> index;
    if (!tree || !tree->root) return index;
    index.reserve(64);
    // Explicit stack: trees may be deeper than the reader thread likes to recurse.
    std::vector<const NodePtr *> stack{&tree->root};
    while (!stack.empty()) {
        // The stack holds pointers to the tree's own NodePtrs, so the tree must not change during
        // the walk.
        const NodePtr &node = *stack.back();
        stack.pop_back();
        // If an id occurs more than once, the one visited last wins.
        index[node->id] = node;
        const auto &children = node->children();
        // Pushed in reverse so that the first child is popped first: the walk is in pre-order,
        // which fixes the winner among duplicate ids.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (*it) stack.push_back(&*it);
        }
    }
    return index;
}

std::vector<std::string> readRegionTypeTable(const void *region)
{
    std::vector<std::string> names;
    if (!region) return names;
    const auto *r = static_cast<const FrvnElementRegion *>(region);
    unsigned count = __atomic_load_n(&r->type_count, __ATOMIC_ACQUIRE);
    // The count comes from the region's header and is capped before it is used to index
    // type_offsets.
    if (count > FRVN_TYPE_MAX) count = FRVN_TYPE_MAX;
    names.reserve(count);
    for (unsigned i = 0; i < count; i++) {
        unsigned off = r->type_offsets[i];
        if (off >= FRVN_TYPE_AREA_SIZE) {
            // A placeholder instead of a skip: records name their type by position, so dropping an
            // entry would shift the types after it.
            names.emplace_back("column");
            continue;
        }
        const char *start = r->type_table + off;
        // Looks for the terminator only up to the end of the type area; 'off' is below its size,
        // so at least one byte is searched.
        const void *nul = std::memchr(start, 0, FRVN_TYPE_AREA_SIZE - off);
        if (!nul) {
            names.emplace_back("column");
        } else {
            names.emplace_back(start, static_cast<const char *>(nul));
        }
    }
    return names;
}

// Looks at the flag byte of one record after another and stops at the first hit. The hand-off uses
// the answer to decide whether a waiting frame may be replaced or must be decoded first.
bool frameHasReuseRecords(const uint8_t *flat, size_t flatSize)
{
    if (!flat) return false;
    for (size_t p = 0; p <= flatSize && flatSize - p >= FRVN_NODE_SIZE; p += FRVN_NODE_SIZE) {
        if (flat[p + FRVN_NODE_FLAGS] & FRVN_NODE_FLAG_REUSE) return true;
    }
    return false;
}

// 'previous' must be the tree of the frame this one was built on, or reuse ids may resolve to the
// wrong nodes. On failure 'tree' stays empty and 'failure' gives the reason.
DecodeResult readTreeFromFlatBuffer(const uint8_t *flat, size_t flatSize, const uint8_t *prop, size_t propSize,
                                    const std::vector<std::string> &types, int64_t nodeCount,
                                    const FerroUITree *previous)
{
    DecodeResult result;
    if (nodeCount <= 0 || !flat) {
        result.failure = DecodeResult::Failure::NoNodes;
        return result;
    }
    // The average record size, rounded down: ten announced nodes with bytes for nine records come
    // out too small and are refused before anything is read.
    uint64_t perNode = uint64_t(flatSize) / uint64_t(nodeCount);
    if (perNode < FRVN_NODE_SIZE) {
        log("FerroElementBridge: ERROR node size " + std::to_string(perNode) + " < " + std::to_string(FRVN_NODE_SIZE) +
            " — rebuild PHP binaries with " + std::to_string(FRVN_NODE_SIZE) +
            "-byte struct (flat=" + std::to_string(flatSize) + " nodes=" + std::to_string(nodeCount) + ")");
        result.failure = DecodeResult::Failure::NodeSize;
        return result;
    }
    // A missing property buffer gets size 0 whatever the caller passed, and nodes then have empty
    // properties.
    Reader reader{flat, flatSize, prop, prop ? propSize : 0, types, previous, std::nullopt, 0, 0, result};
    NodePtr root = reader.readRoot();
    if (!root) {
        result.failure = DecodeResult::Failure::NoRoot;
        return result;
    }
    result.tree = FerroUITree{0, 0, std::move(root)};
    return result;
}

} // namespace ferro
