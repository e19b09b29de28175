// The element region from PHP in the real engine: records and blobs checked
// byte by byte with the test's own reading of the layout, the identical-frame
// skip, capacity, double buffering, streaming, type names, settings, the call
// bridge and the older UI region.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "engine_env.h"
#include "ferro_element_api.h"

using namespace testapp;

namespace {
// Registered while globals are constructed, so it is in place before the tests start. GoogleTest
// takes ownership of the environment and runs its TearDown after the last test, so nothing here
// may delete it.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

// Publishes 'tree' (a PHP expression) and returns the frame handed over.
Frame publish(const std::string &tree, const std::string &setup = "")
{
    php("ferrovane_element_reset();");
    clear_frames();
    std::string out = php(setup + " var_export(ferrovane_element_publish(" + tree + "));");
    EXPECT_EQ(out, "true") << tree;
    auto fs = frames();
    EXPECT_EQ(fs.size(), 1u) << tree;
    // The checks above are non-fatal because GoogleTest's ASSERT macros need a function returning
    // void. Without a frame the caller gets a default one with empty buffers.
    return fs.empty() ? Frame{} : fs.back();
}

// Returns the blob of the root record as hex, or an empty string when the record has none. The
// blob is located only through the record's own offset and length, so a wrong value in either
// shows up as a wrong text.
std::string blob_hex(const std::string &props, const std::string &setup = "")
{
    Frame f = publish("['type' => 'text', 'props' => " + props + "]", setup);
    Record r = record_at(f.flat, 0);
    if (r.props_len == 0) return "";
    // Widened to size_t before adding, so a large 32-bit offset cannot wrap round and pass the
    // check.
    EXPECT_LE(size_t(r.props_offset) + r.props_len, f.prop.size());
    decode_blob(f.prop.data() + r.props_offset, r.props_len); // must parse to its end
    return hex(f.prop.data() + r.props_offset, r.props_len);
}

// A record stores only an index into the frame's table of type names. An index past the table
// gives "?", which makes the comparison fail instead of reading out of range.
std::string type_of(const Frame &f, const Record &r) { return r.type < f.types.size() ? f.types[r.type] : "?"; }

// The nodes are not nested: one column holds n - 1 text leaves, so a large n tests the record
// count and not the depth. n must be at least 1, since array_fill rejects a negative count.
std::string chain(int n) // root plus n - 1 children, as PHP
{
    return "['type' => 'column', 'children' => array_fill(0, " + std::to_string(n - 1) + ", ['type' => 'text'])]";
}
} // namespace

void EngineEnvironment::TearDown()
{
    // Both regions live at engine stop: module shutdown releases the element
    // region first, then the UI region.
    php("ferrovane_element_init(); ferrovane_ui_init();");
    // Drops the register calls that the two inits may just have recorded, leaving only what the
    // engine stop causes.
    clear_calls();
    test_engine_stop();
    auto c = calls();
    std::vector<std::string> expected{"unregister", "ui_unregister"};
    // Compares the whole list, so an additional call or the reverse order fails too.
    EXPECT_EQ(c, expected);
}

TEST(Module, FunctionsAndFreshRegion)
{
    EXPECT_EQ(php("$f = get_extension_funcs('ferrovane'); echo count($f), ' ', $f[0], ' ', end($f);"),
              "28 ferrovane_call frvn_frame_end");
    EXPECT_EQ(php("echo ferrovane_format_version();"), "4");
    EXPECT_EQ(frvn_get_format_version(), 4u);

    // Puts the process in a known state without a region, whatever ran before. The checks up to
    // the first init below depend on it.
    php("ferrovane_element_shutdown();");
    EXPECT_EQ(frvn_get_runtime_flags(), 0u);
    // Starts at a value the call cannot leave by accident: only a real write of zero makes the
    // check on 'size' pass.
    uint32_t size = 77;
    EXPECT_EQ(frvn_get_active_flat_buffer(&size), nullptr);
    EXPECT_EQ(size, 0u);
    // Without a region the two getters answer 0 while reset and publish answer false. The @ keeps
    // the warning of the publish out of the captured output, which is compared in full.
    EXPECT_EQ(php("var_export([ferrovane_runtime_flags(), ferrovane_active_buf(), ferrovane_element_reset(), "
                  "@ferrovane_element_publish([])]);"),
              "array (\n  0 => 0,\n  1 => 0,\n  2 => false,\n  3 => false,\n)");

    // Both inits of this test are counted from here, so a final count of 1 proves that the second
    // one did not register.
    clear_calls();
    std::string log = capture_stderr([] { EXPECT_EQ(php("var_export(ferrovane_element_init());"), "true"); });
    EXPECT_TRUE(contains(log, "[Ferrovane_Element] Element region initialized (region=")) << log;
    EXPECT_TRUE(contains(log, "format_version=4 runtime_flags=0x00000006 event_queue_cap=1024 frames/8388608 bytes)"))
        << log;
    EXPECT_TRUE(contains(log, "[Ferrovane_Element] Registered element region with ferro bridge\n")) << log;
    const uint8_t *reg = static_cast<const uint8_t *>(region());
    ASSERT_NE(reg, nullptr);
    // Reads fields at raw offsets, in the byte order of the machine. Going through memcpy avoids
    // casting the byte pointer to a pointer of another type.
    auto u32 = [&](size_t off) {
        uint32_t v;
        std::memcpy(&v, reg + off, 4);
        return v;
    };
    EXPECT_EQ(u32(0), 0x46525645u);
    EXPECT_EQ(u32(4), 0u);    // version
    EXPECT_EQ(u32(12), 1u);   // alive
    EXPECT_EQ(u32(8768), 4u); // format version
    EXPECT_EQ(u32(8772), 6u); // runtime flags
    EXPECT_EQ(u32(8832), 0u); // active index
    EXPECT_EQ(u32(8880), 1024u);
    EXPECT_EQ(u32(8884), 8388608u);
    EXPECT_EQ(reg[4404], 0u); // typeCount

    // A second init changes nothing and does not register again.
    log = capture_stderr([] { EXPECT_EQ(php("var_export(ferrovane_element_init());"), "true"); });
    EXPECT_TRUE(contains(log, "[Ferrovane_Element] Element region already initialized")) << log;
    EXPECT_EQ(count("register"), 1);
    // The address must stay the same, because the app was given it once and is not told again.
    EXPECT_EQ(region(), reg);
}

// Pins the record format down to the byte: 161 bytes for one text node. The named fields are
// checked first, then a complete expected record is built by hand, so a stray write into any other
// byte also fails.
TEST(Publish, SmallTreeGoldenBytes)
{
    fresh_region();
    Frame f = publish("['type' => 'text', 'props' => ['text' => 'Hi']]");
    EXPECT_EQ(f.magic, 0x46525645u);
    ASSERT_EQ(f.node_count, 1u);
    ASSERT_EQ(f.flat.size(), 161u);
    Record r = record_at(f.flat, 0);
    EXPECT_EQ(r.id, 1u);
    EXPECT_EQ(type_of(f, r), "text");
    EXPECT_EQ(r.width_mode, 1);
    EXPECT_EQ(r.height_mode, 1);
    EXPECT_EQ(r.flex_shrink, 1.0f);
    EXPECT_EQ(r.opacity, 1.0f);
    EXPECT_EQ(r.border_color, 0u);
    EXPECT_EQ(r.props_offset, 0u);
    // Reads as one entry, key number 0 (text), tag 6 for a string, length 2 in little-endian
    // order, then 'H' and 'i'. That is 7 bytes, the length stored in the record.
    EXPECT_EQ(hex(f.prop.data(), f.prop.size()), "01 00 06 02 00 48 69");
    // The full record: every byte not named above is zero.
    std::vector<uint8_t> expect(161, 0);
    // Taken from the record and not fixed, since the index depends on which names were interned
    // before. The name behind it was already checked above. One byte is enough while the table
    // holds at most 128 names.
    expect[4] = uint8_t(r.type);
    expect[0] = 1;
    expect[24] = 1;
    expect[29] = 1;
    // The two defaults that are not zero, flex_shrink at byte 66 and opacity at byte 146, are
    // floats at offsets that are not multiples of four, hence the memcpy.
    float one = 1.0f;
    std::memcpy(&expect[66], &one, 4);
    std::memcpy(&expect[146], &one, 4);
    // Low byte of the blob length; the high byte stays zero.
    expect[158] = 7;
    EXPECT_EQ(hex(f.flat.data(), 161), hex(expect.data(), 161));
}

// Each row is one props array and the exact blob it must give. A blob is a count byte followed by
// entries. An entry is a key number, or FF with a two-byte length and the key's text, then a tag
// and the value. Key matching respects case: 'text' has a number, while 'Text' is spelled out.
TEST(Publish, PropertyBlobTable)
{
    // Integers take the narrowest form: 255 is tag 0 with one byte, 256 to 65535 tag 1 with two,
    // 65536 tag 2 with four, and -1 tag 3 with four. Larger values keep their low 32 bits, so
    // 8589934597, which is 2^33 + 5, is written as 5. Null and objects become a one-byte 0.
    struct Case {
        // Keys that begin with "on_" get tag 8 and four unsigned bytes. The value is truncated and
        // clamped: 7.9 gives 7, -3.0 gives 0, 1e12 gives FF FF FF FF, and NAN or a string gives 0.
        // 'onPress' and 'on' lack the prefix and stay plain integers.
        const char *props;
        // In the options row, 09 marks a list, 03 00 is its item count, and each item has a
        // two-byte length. Items that are not strings keep their place with length 0, so positions
        // in the list do not shift.
        const char *hex;
    } cases[] = {
        {"['text' => 'Hi']", "01 00 06 02 00 48 69"},
        {"['on_tap' => 7]", "01 FF 06 00 6F 6E 5F 74 61 70 08 07 00 00 00"},
        {"['onPress' => 7]", "01 FF 07 00 6F 6E 50 72 65 73 73 00 07"},
        {"['value' => 300]", "01 02 01 2C 01"},
        {"['value' => -1]", "01 02 03 FF FF FF FF"},
        {"['value' => 70000]", "01 02 02 70 11 01 00"},
        {"['value' => 2.5]", "01 02 04 00 00 20 40"},
        {"['value' => 255, 'min' => 256, 'max' => 65535, 'step' => 65536]",
         "04 02 00 FF 18 01 00 01 19 01 FF FF 1A 02 00 00 01 00"},
        {"['count' => 8589934597]", "01 1F 02 05 00 00 00"},
        {"['options' => ['a', 5, null]]", "01 1E 09 03 00 01 00 61 00 00 00 00"},
        {"['disabled' => null]", "01 08 00 00"},
        {"['visible' => true, 'secure' => false]", "02 2B 05 01 13 05 00"},
        {"['on_press' => 7.9, 'on_change' => -3.0, 'on_submit' => '5', 'on_dismiss' => 1e12]",
         "04 04 08 07 00 00 00 05 08 00 00 00 00 06 08 00 00 00 00 07 08 FF FF FF FF"},
        {"['on_x' => NAN]", "01 FF 04 00 6F 6E 5F 78 08 00 00 00 00"},
        {"['on' => 3]", "01 FF 02 00 6F 6E 00 03"},
        {"['icon' => new stdClass]", "01 2A 00 00"},
        {"['Text' => 'é']", "01 FF 04 00 54 65 78 74 06 02 00 C3 A9"},
        // An integer key is not written, and the count says what follows.
        {"[0 => 'x', 'label' => 'y']", "01 01 06 01 00 79"},
        // A reference is read through to its value.
        {"['text' => &$ref]", "01 00 06 01 00 7A"},
    };
    for (const auto &c : cases) {
        // $ref is defined for every row although only the reference row reads it.
        EXPECT_EQ(blob_hex(c.props, "$ref = 'z';"), c.hex) << c.props;
    }
    // An empty props array writes no blob.
    Frame f = publish("['type' => 'text', 'props' => []]");
    // Offset and length both stay zero, so a reader must test the length before it follows the
    // offset: offset 0 is also where a real first blob starts, as the golden record shows.
    Record r = record_at(f.flat, 0);
    EXPECT_EQ(r.props_len, 0u);
    EXPECT_EQ(r.props_offset, 0u);
    EXPECT_TRUE(f.prop.empty());
}

// Two limits that behave differently: additional entries are dropped with a warning and the frame
// still goes out, whereas a blob too long for the record's 16-bit length refuses the whole
// publish.
TEST(Publish, TooManyPropsAndLongStringsAreCut)
{
    std::string out;
    std::string log = capture_stderr([&] {
        // Calls the PHP function directly because the warning becomes part of the output, where
        // the publish helper demands exactly "true".
        out = php("$p = []; for ($i = 0; $i < 300; $i++) $p['k' . $i] = $i;"
                  "var_export(ferrovane_element_publish(['type' => 'x', 'props' => $p]));");
    });
    EXPECT_TRUE(contains(out, "Too many props (300, max 255) — excess props will be dropped")) << out;
    auto f = frames().back();
    auto entries = props_of(f, record_at(f.flat, 0));
    // The count field is one byte, so 255 entries are the most it can express. The first 255 are
    // kept in array order, k0 to k254.
    ASSERT_EQ(entries.size(), 255u);
    EXPECT_EQ(entries.back().key, "k254");

    // A string is cut at 65,535 bytes; its blob (5 bytes more) is then too
    // long for a record and the publish fails rather than cut the blob.
    log = capture_stderr([&] {
        out = php(
            "var_export(ferrovane_element_publish(['type' => 'x', 'props' => ['text' => str_repeat('a', 70000)]]));");
    });
    EXPECT_EQ(out, "false");
    EXPECT_TRUE(contains(log, "Props too large (65540 bytes, max 65535)")) << log;
}

// Each node is published alone and its check looks at record 0. The rows cover which PHP types
// each key accepts and what a missing or unsuitable value falls back to. In the last row both
// background keys are given and bg_color wins over background_color.
TEST(Publish, LayoutAndStyleRules)
{
    struct Case {
        const char *node;
        // Gets the decoded record only; the node it came from is named through SCOPED_TRACE when a
        // check fails.
        std::function<void(const Record &)> check;
    } cases[] = {
        {"['type' => 'text']",
         [](const Record &r) {
             EXPECT_EQ(r.width, 0.0f);
             EXPECT_EQ(r.width_mode, 1);
             EXPECT_EQ(r.height_mode, 1);
             EXPECT_EQ(r.flex_shrink, 1.0f);
             EXPECT_EQ(r.opacity, 1.0f);
             // Zero because the node has no style at all. As soon as a style array is present,
             // even an empty one, the border defaults to opaque black, as a later row shows.
             EXPECT_EQ(r.border_color, 0u);
             EXPECT_EQ(r.bg, 0u);
             EXPECT_EQ(r.basis_mode, 0);
         }},
        {"['layout' => ['width' => '50%', 'height' => 'fill']]",
         [](const Record &r) {
             // The number before the percent sign is kept as it is, 50 and not 0.5, and mode 3
             // marks it as a percentage. Mode 2 is fill, for which the value stays zero.
             EXPECT_EQ(r.width, 50.0f);
             EXPECT_EQ(r.width_mode, 3);
             EXPECT_EQ(r.height, 0.0f);
             EXPECT_EQ(r.height_mode, 2);
         }},
        {"['layout' => ['width' => '100', 'height' => 100]]",
         [](const Record &r) {
             // For width, digits in a string without a percent sign are not taken as a size: the
             // result is mode 0 with value 0. The same size given as an integer is stored.
             EXPECT_EQ(r.width_mode, 0);
             EXPECT_EQ(r.width, 0.0f);
             EXPECT_EQ(r.height_mode, 0);
             EXPECT_EQ(r.height, 100.0f);
         }},
        {"['layout' => ['width' => 'percent', 'height' => '%']]",
         [](const Record &r) {
             // The word 'percent' selects the mode without supplying a number, while a lone '%'
             // does not even select the mode.
             EXPECT_EQ(r.width_mode, 3);
             EXPECT_EQ(r.width, 0.0f);
             EXPECT_EQ(r.height_mode, 0);
         }},
        {"['layout' => ['width' => 'wrap', 'height' => true]]",
         [](const Record &r) {
             EXPECT_EQ(r.width_mode, 1);
             // A boolean is not converted to the number 1. It also differs from an absent height,
             // which gives mode 1.
             EXPECT_EQ(r.height_mode, 0);
             EXPECT_EQ(r.height, 0.0f);
         }},
        {"['layout' => ['flex_basis' => 'auto']]",
         [](const Record &r) {
             EXPECT_EQ(r.basis_mode, 0);
             EXPECT_EQ(r.basis, 0.0f);
         }},
        {"['layout' => ['flex_basis' => '30%']]",
         [](const Record &r) {
             // The basis numbers its modes differently from width and height: 0 is auto, 1 a plain
             // size and 2 a percentage, where width uses 3 for a percentage.
             EXPECT_EQ(r.basis_mode, 2);
             EXPECT_EQ(r.basis, 30.0f);
         }},
        {"['layout' => ['flex_basis' => 12]]",
         [](const Record &r) {
             EXPECT_EQ(r.basis_mode, 1);
             EXPECT_EQ(r.basis, 12.0f);
         }},
        {"['layout' => ['flex_basis' => '7.5']]",
         [](const Record &r) {
             // Unlike width, the basis accepts a plain number in a string.
             EXPECT_EQ(r.basis_mode, 1);
             EXPECT_EQ(r.basis, 7.5f);
         }},
        {"['layout' => ['padding' => 8, 'margin' => [1, 2], 'position' => 8]]",
         [](const Record &r) {
             // A single number spreads to all four sides for padding. A list fills the sides by
             // index and leaves the rest zero, so [1, 2] gives 1, 2, 0, 0. Position accepts only
             // the list form, so the number 8 is ignored there.
             for (float p : r.padding) EXPECT_EQ(p, 8.0f);
             EXPECT_EQ(r.margin[0], 1.0f);
             EXPECT_EQ(r.margin[1], 2.0f);
             EXPECT_EQ(r.margin[2], 0.0f);
             EXPECT_EQ(r.margin[3], 0.0f);
             for (float p : r.position) EXPECT_EQ(p, 0.0f);
         }},
        {"['layout' => ['padding' => ' 3.5e1px', 'position' => [1, 2, 3, 4], 'margin' => [3 => 9]]]",
         [](const Record &r) {
             // A number in a string is read like PHP reads a numeric prefix: the leading space is
             // skipped, the exponent counts and the trailing "px" is ignored, so " 3.5e1px" is 35.
             for (float p : r.padding) EXPECT_EQ(p, 35.0f);
             EXPECT_EQ(r.position[0], 1.0f);
             EXPECT_EQ(r.position[3], 4.0f);
             EXPECT_EQ(r.margin[0], 0.0f);
             // The array key picks the side, not the order of the elements: [3 => 9] sets only the
             // fourth.
             EXPECT_EQ(r.margin[3], 9.0f);
         }},
        {"['layout' => ['align_items' => 2, 'justify_content' => 258, 'flex_direction' => 1.9, 'display' => true, "
         "'overflow' => '1', 'align_self' => 3, 'safe_area' => 1, 'flex_wrap' => 1, 'position_type' => 1, "
         "'align_content' => 4, 'direction' => 2]]",
         [](const Record &r) {
             EXPECT_EQ(r.align_items, 2);
             // These settings are single bytes and keep the low eight bits, so 258 becomes 258 -
             // 256 = 2. A float is truncated, 1.9 to 1, while booleans and strings are not
             // accepted and leave 0.
             EXPECT_EQ(r.justify, 2);
             EXPECT_EQ(r.flex_dir, 1);
             EXPECT_EQ(r.display, 0);
             EXPECT_EQ(r.overflow, 0);
             EXPECT_EQ(r.align_self, 3);
             EXPECT_EQ(r.safe_area, 1);
             EXPECT_EQ(r.flex_wrap, 1);
             EXPECT_EQ(r.position_type, 1);
             EXPECT_EQ(r.align_content, 4);
             EXPECT_EQ(r.direction, 2);
         }},
        {"['layout' => ['flex_grow' => 1, 'flex_shrink' => 0, 'gap' => 4, 'min_width' => 10, 'min_height' => 11, "
         "'max_width' => 12, 'max_height' => 13, 'aspect_ratio' => 1.5, 'row_gap' => 6]]",
         [](const Record &r) {
             EXPECT_EQ(r.flex_grow, 1.0f);
             // An explicit 0 must replace the default of 1, so absent and zero have to be told
             // apart.
             EXPECT_EQ(r.flex_shrink, 0.0f);
             EXPECT_EQ(r.gap, 4.0f);
             EXPECT_EQ(r.min_w, 10.0f);
             EXPECT_EQ(r.min_h, 11.0f);
             EXPECT_EQ(r.max_w, 12.0f);
             EXPECT_EQ(r.max_h, 13.0f);
             EXPECT_EQ(r.aspect, 1.5f);
             EXPECT_EQ(r.row_gap, 6.0f);
         }},
        {"['style' => []]",
         [](const Record &r) {
             EXPECT_EQ(r.border_color, 0xFF000000u);
             EXPECT_EQ(r.opacity, 1.0f);
             EXPECT_EQ(r.bg, 0u);
         }},
        {"['style' => ['border_radius' => 8, 'border_width' => 2, 'opacity' => 0.5, 'elevation' => 3, 'border_color' => 'blue']]",
         [](const Record &r) {
             EXPECT_EQ(r.border_radius, 8.0f);
             EXPECT_EQ(r.border_width, 2.0f);
             EXPECT_EQ(r.opacity, 0.5f);
             EXPECT_EQ(r.elevation, 3.0f);
             EXPECT_EQ(r.border_color, 0xFF0000FFu);
         }},
        {"['style' => ['background_color' => 'red']]", [](const Record &r) { EXPECT_EQ(r.bg, 0xFFFF0000u); }},
        {"['style' => ['bg_color' => 'lime', 'background_color' => 'red']]",
         [](const Record &r) { EXPECT_EQ(r.bg, 0xFF00FF00u); }},
    };
    for (const auto &c : cases) {
        Frame f = publish(c.node);
        // Prints the node with every failure inside the check, which has no other way to say which
        // row it belongs to.
        SCOPED_TRACE(c.node);
        c.check(record_at(f.flat, 0));
    }
}

// A desktop with a decimal comma (LC_NUMERIC of the process, which the
// toolkit sets from the environment) reads numbers in texts as PHP does.
TEST(Publish, NumbersInTextsIgnoreTheLocale)
{
    // Has to be a writable array, because mkdtemp replaces the XXXXXX in place.
    char dir[] = "/tmp/ferro-locale-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    // Compiles the locale into a temporary directory, so the test does not depend on which locales
    // the machine has installed.
    const std::string cmd = std::string("localedef -i de_DE -f UTF-8 ") + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "localedef (package locales) builds de_DE.UTF-8";
    // glibc looks for locales in this directory, so it must be set before the setlocale call that
    // follows.
    setenv("LOCPATH", dir, 1);
    ASSERT_TRUE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"));
    // Confirms that the comma is really in force. Without this the test could pass in the C locale
    // and prove nothing.
    ASSERT_STREQ(localeconv()->decimal_point, ",");
    Frame f = publish("['type' => 'text', 'layout' => ['width' => '12.5%', 'flex_basis' => '7.5', 'gap' => '2.5']]",
                      "ferrovane_element_init();");
    // Restored before the values are checked, so a failed check leaves neither the comma nor the
    // directory behind for later tests.
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    std::system((std::string("rm -rf ") + dir).c_str());
    Record r = record_at(f.flat, 0);
    // A reader that followed the locale would stop at the dot and give 12 here and 2 for the gap.
    EXPECT_EQ(r.width, 12.5f);
    EXPECT_EQ(r.width_mode, 3);
    EXPECT_EQ(r.basis, 7.5f);
    EXPECT_EQ(r.gap, 2.5f);
}

// Colours are compared as 32-bit ARGB. Six hex digits, with or without '#', get alpha FF; eight
// digits bring their own alpha. Names must be lower case. Text that cannot be read, floats and
// null fall back to opaque black, which differs from leaving the background key out, where the
// colour stays 0.
TEST(Publish, ColourRule)
{
    struct Case {
        // A piece of PHP source, so colours given as strings carry their own quotes. Integers are
        // used bit for bit: -1 is FFFFFFFF.
        const char *value;
        // For '#12zz56' the hex reading stops at the first 'z' with 0x12, and the alpha of a
        // six-digit text is added: FF000012. The three-digit form '#369' is not expanded and gives
        // black.
        uint32_t argb;
    } cases[] = {
        {"'red'", 0xFFFF0000u},
        {"'Red'", 0xFF000000u},
        {"'transparent'", 0x00000000u},
        {"'rebeccapurple'", 0xFF663399u},
        {"'lightgoldenrodyellow'", 0xFFFAFAD2u},
        {"'green'", 0xFF008000u},
        {"'#336699'", 0xFF336699u},
        {"'336699'", 0xFF336699u},
        {"'#80336699'", 0x80336699u},
        {"'#369'", 0xFF000000u},
        {"''", 0xFF000000u},
        {"'#12zz56'", 0xFF000012u},
        {"0x12345678", 0x12345678u},
        {"-1", 0xFFFFFFFFu},
        {"1.5", 0xFF000000u},
        {"null", 0xFF000000u},
    };
    for (const auto &c : cases) {
        Frame f = publish(std::string("['style' => ['bg_color' => ") + c.value + ", 'border_color' => " + c.value +
                          "]]");
        Record r = record_at(f.flat, 0);
        EXPECT_EQ(r.bg, c.argb) << c.value;
        EXPECT_EQ(r.border_color, c.argb) << c.value;
    }
}

// One tree exercises several rules together. Records are written parent first, then each child
// with its whole subtree, which is why the leaf inside the row is record 3 and the row's next
// sibling is record 4.
TEST(Publish, IdsCallbacksFlagsAndStructure)
{
    Frame f = publish(
        "['type' => 'column', 'on_press' => 9, 'onLongPress' => 10, 'children' => ["
        "  ['type' => 'text', 'id' => 7.9],"
        "  ['type' => 'row', 'id' => -3.0, 'onPress' => 4, 'on_long_press' => 2.5, 'children' => [['type' => 'text']]],"
        "  ['id' => '7', 'flags' => 1, 'children' => [['type' => 'never']]],"
        "  ['type' => 'text', 'children' => []],"
        "]]");
    // Fatal, because the records below are read by index up to 5.
    ASSERT_EQ(f.node_count, 6u);
    Record root = record_at(f.flat, 0);
    EXPECT_EQ(root.id, 1u);
    EXPECT_EQ(root.on_press, 9u);
    EXPECT_EQ(root.on_long_press, 10u);
    EXPECT_EQ(root.child_count, 4u);
    // A byte offset into the record buffer, not an index: 161 is the start of record 1.
    EXPECT_EQ(root.first_child, 161u);
    Record a = record_at(f.flat, 1), b = record_at(f.flat, 2), b1 = record_at(f.flat, 3), c = record_at(f.flat, 4),
           d = record_at(f.flat, 5);
    // Ids and callbacks given as floats are truncated, 7.9 to 7 and further down 2.5 to 2. A
    // negative id becomes 0, and so does the string '7' on the reuse node.
    EXPECT_EQ(a.id, 7u);
    EXPECT_EQ(b.id, 0u);
    // The camel-case and the underscore spelling of both callbacks are accepted, and a node may
    // mix them.
    EXPECT_EQ(b.on_press, 4u);
    EXPECT_EQ(b.on_long_press, 2u);
    EXPECT_EQ(b.child_count, 1u);
    EXPECT_EQ(b1.id, 2u) << "nodes with ids do not use up automatic numbers";
    EXPECT_EQ(type_of(f, b1), "text");
    // The reuse record stands for its previous subtree: the children given
    // with it are not written, so the next record is its sibling.
    EXPECT_EQ(c.id, 0u);
    EXPECT_EQ(c.flags, 1);
    EXPECT_EQ(c.child_count, 0u);
    EXPECT_EQ(type_of(f, c), "column") << "absent type";
    // Automatic ids went to the root (1), the leaf in the row (2) and this node (3). The three
    // nodes that carry an 'id' key took none, even where the id came out as 0.
    EXPECT_EQ(d.id, 3u);
    EXPECT_EQ(d.child_count, 0u);
    // All six records end at byte 966, so this offset lies past the last record. It may only be
    // followed when child_count is above zero.
    EXPECT_EQ(d.first_child, 6u * 161u) << "an empty children array points past the node";
    // The skipped child's type name must not take a slot in the table either, since slots are
    // limited.
    for (auto &t : f.types) EXPECT_NE(t, "never");
    EXPECT_EQ(
        php("$s = ferrovane_last_publish_stats(); echo $s['full_count'], ' ', $s['reuse_count'], ' ', $s['node_count'];"),
        "5 1 6");
}

// A build that fails anywhere must leave the reader's frame as it was. Each case is compared with
// the same earlier frame, so damage done by one failure would also show in the next.
TEST(Publish, FailedBuildsHandOverNothing)
{
    Frame last = publish("['type' => 'column', 'children' => [['type' => 'text']]]");
    struct Case {
        const char *tree;
        // overflow=0 means a malformed node and overflow=1 means the shared blob space ran out:
        // each of the ten blobs is 60,005 bytes, within the limit of one record, but together they
        // do not fit. The 80009 is 1 count byte plus two entries of 1 + 1 + 2 + 40000 bytes.
        const char *log;
    } cases[] = {
        {"['type' => 'column', 'children' => ['not a node']]",
         "[Ferrovane_Element ERROR] build_node failed (overflow=0)"},
        {"['type' => 'column', 'children' => array_fill(0, 10, ['type' => 't', 'props' => ['text' => str_repeat('x', 60000)]])]",
         "[Ferrovane_Element ERROR] build_node failed (overflow=1)"},
        // A blob longer than a record can address fails instead of being cut.
        {"['type' => 't', 'props' => ['text' => str_repeat('x', 40000), 'label' => str_repeat('y', 40000)]]",
         "[Ferrovane_Element ERROR] Props too large (80009 bytes, max 65535)"},
    };
    for (const auto &c : cases) {
        clear_frames();
        clear_calls();
        std::string out;
        std::string log = capture_stderr(
            [&] { out = php(std::string("var_export(ferrovane_element_publish(") + c.tree + "));"); });
        EXPECT_EQ(out, "false") << c.tree;
        EXPECT_TRUE(contains(log, c.log)) << log;
        EXPECT_EQ(count("post"), 0) << c.tree;
        uint32_t size = 0;
        const uint8_t *flat = frvn_get_active_flat_buffer(&size);
        // Must hold before the memcmp, which reads 'size' bytes from both buffers.
        ASSERT_EQ(size, last.flat.size());
        EXPECT_EQ(std::memcmp(flat, last.flat.data(), size), 0) << "the last frame stays the active one";
    }
}

// The limit is checked from both sides: 3,256 records of 161 bytes (524,216 bytes) fit, and one
// more is refused as a whole instead of being cut.
TEST(Publish, CapacityIsExactly3256Nodes)
{
    Frame f = publish(chain(3256));
    EXPECT_EQ(f.node_count, 3256u);
    EXPECT_EQ(f.flat.size(), 3256u * 161u);
    EXPECT_EQ(record_at(f.flat, 0).child_count, 3255u);
    // Automatic ids start at 1, so the record at index 3255 has id 3256.
    EXPECT_EQ(record_at(f.flat, 3255).id, 3256u);

    clear_frames();
    std::string out;
    std::string log = capture_stderr([&] { out = php("var_export(ferrovane_element_publish(" + chain(3257) + "));"); });
    EXPECT_EQ(out, "false");
    EXPECT_TRUE(contains(log, "[Ferrovane_Element ERROR] Flat buffer overflow at node 3257\n")) << log;
    EXPECT_TRUE(frames().empty());
    uint32_t size = 0;
    // The full frame from before is still the one in use; the refused build left its size alone.
    frvn_get_active_flat_buffer(&size);
    EXPECT_EQ(size, 3256u * 161u);
}

// Both ways of building end in the same comparison against the last committed frame, so a frame
// sent as a tree can be skipped when it comes again as a stream, and the other way round.
TEST(Publish, IdenticalFramesAreSkippedWhicheverWayTheyCome)
{
    const std::string tree =
        "['type' => 'column', 'props' => ['label' => 'a'], 'children' => [['type' => 'text', 'props' => ['text' => 'x']], ['type' => 'text']]]";
    // Makes the same nodes in the same order with automatic ids, which is what lets the two
    // encodings match byte for byte.
    const std::string stream =
        "frvn_frame_begin(); frvn_node_open('column', null, null, ['label' => 'a']);"
        "frvn_node_leaf('text', null, null, ['text' => 'x']); frvn_node_leaf('text'); frvn_node_close();"
        "var_export(frvn_frame_end());";
    // This helper resets first, so the frame is certain to be committed and can serve as the one
    // to compare with. The calls that follow avoid it for the same reason.
    publish(tree);
    uint32_t version = frames().back().version;
    clear_frames();
    std::string out;
    std::string log = capture_stderr([&] {
        out = php("var_export(ferrovane_element_publish(" + tree +
                  ")); echo ' '; var_export(ferrovane_last_publish_stats()['was_skip']);");
    });
    EXPECT_EQ(out, "true true");
    EXPECT_TRUE(contains(log, "[Ferrovane_Element] BENCH_C shadow_skip: nodes=3 build=")) << log;
    EXPECT_TRUE(contains(log, "(identical frame)")) << log;
    // The same frame through the streaming API is byte-identical, so skipped too.
    log = capture_stderr([&] { out = php(stream); });
    // A skip still reports success; PHP can tell it from a commit only through the statistics.
    EXPECT_EQ(out, "true");
    EXPECT_TRUE(contains(log, "[Ferrovane_Element] BENCH_C stream_skip: nodes=3 (identical frame)")) << log;
    EXPECT_TRUE(frames().empty()) << "a skipped frame is not handed over";
    // The statistics describe the skipped build too, not just frames that were committed.
    EXPECT_EQ(php("echo ferrovane_last_publish_stats()['node_count'];"), "3");

    // After a reset the same frame commits again and the version goes on.
    php("ferrovane_element_reset();");
    log = capture_stderr([&] { out = php(stream); });
    EXPECT_EQ(out, "true");
    // Three records of 161 bytes make 483.
    EXPECT_TRUE(contains(log, "[Ferrovane_Element] BENCH_C stream_publish: nodes=3 flat=483 prop=")) << log;
    ASSERT_EQ(frames().size(), 1u);
    // Exactly one more than the first commit: neither the two skips nor the reset used up a
    // version.
    EXPECT_EQ(frames().back().version, version + 1);
    out = php("var_export(ferrovane_element_publish(" + tree + "));");
    EXPECT_EQ(frames().size(), 1u) << "and the tree publish of it is skipped";
}

// A tree kept in a PHP variable and edited between publishes: each frame
// handed over must hold exactly the bytes a fresh encode of the tree gives,
// whether an edit copied the arrays it touched, went through a reference
// (which edits an array in place), or moved the subtrees after it.
TEST(Publish, AnEditedTreePublishesExactlyWhatAFreshEncodeGives)
{
    fresh_region();
    // Assigned to a PHP global that survives from one php() call to the next, so every edit below
    // works on the tree that was published before it.
    const std::string base = "$t = ['type' => 'column', 'props' => ['label' => 'root'], 'children' => ["
                             "  ['type' => 'row', 'layout' => ['padding' => [1, 2]], 'children' => ["
                             "    ['type' => 'text', 'props' => ['text' => 'a', 'tags' => ['x', 'y']]],"
                             "    ['type' => 'text', 'id' => 70, 'props' => ['text' => 'b', 'on_tap' => 5]]]],"
                             "  ['type' => 'row', 'style' => ['bg_color' => '#102030'], 'children' => ["
                             "    ['type' => 'text', 'props' => ['text' => 'c']],"
                             "    ['type' => 'button', 'on_press' => 9, 'props' => ['label' => 'd']]]],"
                             "  ['type' => 'spacer', 'layout' => ['height' => 4]]]];";
    // The edits of a case run one after another on the same $t, and only the last frame is
    // compared byte for byte with the fresh encode.
    struct Case {
        const char *name;
        // An empty string publishes the tree again without a change, which must be skipped.
        std::vector<std::string> edits; // each one followed by a publish of $t
        // For the streamed frame this is 2: the stream itself, and then the unchanged tree,
        // because the last committed frame is no longer that tree.
        size_t handedOver;              // frames those publishes hand over
    };
    const Case cases[] = {
        {"unchanged", {""}, 0},
        {"leaf text", {"$t['children'][1]['children'][0]['props']['text'] = 'changed';"}, 1},
        {"root blob grows", {"$t['props']['label'] = str_repeat('long ', 20);"}, 1},
        {"root blob shrinks", {"unset($t['props']);"}, 1},
        {"layout of a row", {"$t['children'][0]['layout']['padding'] = 7;"}, 1},
        {"child inserted first", {"array_unshift($t['children'], ['type' => 'spacer']);"}, 1},
        {"child removed", {"array_splice($t['children'], 0, 1);"}, 1},
        {"child appended", {"$t['children'][] = ['type' => 'text', 'props' => ['text' => 'e']];"}, 1},
        {"same content, new arrays", {"$t = unserialize(serialize($t));"}, 0},
        {"a streamed frame in between", {"frvn_frame_begin(); frvn_node_leaf('text'); frvn_frame_end();"}, 2},
        {"a reset in between", {"ferrovane_element_reset();"}, 1},
        {"node behind a reference",
         {"$r = &$t['children'][1]; $r['children'][0]['props']['text'] = 'r1';",
          "$r['children'][0]['props']['text'] = 'r2';", "$r['children'][1]['props']['label'] = 'r3';", ""},
         3},
        {"children behind a reference",
         {"$k = &$t['children'][0]['children']; $k[0]['props']['text'] = 'k1';", "$k[0]['props']['text'] = 'k2';",
          "$k[1]['id'] = 71;"},
         3},
        {"props behind a reference", {"$p = &$t['children'][2]['layout']; $p['height'] = 5;", "$p['height'] = 6;"}, 2},
        {"value behind a reference",
         {"$v = 'v1'; $t['children'][1]['children'][0]['props']['text'] = &$v;", "$v = 'v2';",
          "$e = [3, 4]; $t['children'][0]['layout']['padding'] = &$e;", "$e[1] = 8;"},
         4},
        {"list items edited by reference",
         {"foreach ($t['children'] as &$c) { $c['props']['n'] = 1; } unset($c);",
          "foreach ($t['children'] as &$c) { $c['props']['n'] = 2; } unset($c);"},
         2},
    };
    for (const Case &c : cases) {
        // Starts every case from the same committed base. The frames are cleared afterwards so
        // that only those caused by the edits are counted.
        php("ferrovane_element_reset(); " + base + " ferrovane_element_publish($t);");
        clear_frames();
        // No reset between edits, so the library may build on what it knows from the previous
        // publish. That is the path under test, above all for references, where an array changes
        // while staying the same array.
        for (const std::string &edit : c.edits)
            EXPECT_EQ(php(edit + " var_export(ferrovane_element_publish($t));"), "true") << c.name << ": " << edit;
        auto handed = frames();
        EXPECT_EQ(handed.size(), c.handedOver) << c.name;
        // The reference: the same tree encoded from nothing.
        php("ferrovane_element_reset(); ferrovane_element_publish(unserialize(serialize($t)));");
        // The serialize round trip builds new arrays, so nothing remembered about the old ones can
        // apply, and the reset makes sure the frame is committed. The list was not cleared, hence
        // exactly one frame more than before.
        auto all = frames();
        ASSERT_EQ(all.size(), handed.size() + 1) << c.name;
        // Cases that expect no frame have nothing to compare; the count check above covers them.
        if (handed.empty()) continue;
        const Frame &got = handed.back(), &fresh = all.back();
        EXPECT_EQ(hex(got.flat.data(), got.flat.size()), hex(fresh.flat.data(), fresh.flat.size())) << c.name;
        EXPECT_EQ(hex(got.prop.data(), got.prop.size()), hex(fresh.prop.data(), fresh.prop.size())) << c.name;
    }
    // The references would otherwise stay alive in the engine's globals, and later test code using
    // the same variable names could write through them.
    php("unset($t, $r, $k, $p, $v, $e);");
}

// Follows the index of the buffer pair in use. With double buffering on, frames alternate between
// pair 0 (A) and pair 1 (B); with it off, they settle on A.
TEST(Publish, DoubleBufferingAlternatesPairs)
{
    php("ferrovane_set_runtime_flags(6);");
    std::vector<uint32_t> active;
    for (int i = 0; i < 3; i++) {
        // A different id each time makes it possible to tell which frame the hand-off really saw.
        Frame f = publish("['type' => 'text', 'id' => " + std::to_string(100 + i) + "]");
        active.push_back(f.active);
        EXPECT_EQ(f.frame_flags, 6u);
        EXPECT_EQ(record_at(f.flat, 0).id, 100u + i) << "the hand-off sees the frame just written";
    }
    EXPECT_NE(active[0], active[1]);
    EXPECT_EQ(active[0], active[2]);
    // Make pair A the active, wrapped pair, then switch double buffering off:
    // the next frame must not be written into A while the reader may hold it.
    if (active[2] != 0) publish("['type' => 'text', 'id' => 200]");
    // What follows depends on this starting point; the conditional publish above is there to reach
    // it.
    EXPECT_EQ(php("echo ferrovane_active_buf();"), "0");
    // Clears the bit of value 4 that selects double buffering, 6 - 4 = 2, and keeps the other
    // flag.
    php("ferrovane_set_runtime_flags(2);");
    EXPECT_EQ(php("echo ferrovane_runtime_flags(), ' ', ferrovane_last_publish_stats()['runtime_flags'];"), "2 2");
    Frame first = publish("['type' => 'text', 'id' => 201]");
    // Still written to B, because A holds the frame handed over last. Only the frame after this
    // one moves to A.
    EXPECT_EQ(first.active, 1u);
    EXPECT_EQ(first.frame_flags, 2u);
    for (int i = 0; i < 3; i++) {
        Frame f = publish("['type' => 'text', 'id' => " + std::to_string(300 + i) + "]");
        EXPECT_EQ(f.active, 0u) << "without double buffering every frame goes to pair A";
        EXPECT_EQ(record_at(f.flat, 0).id, 300u + i);
    }
    // The flags outlive this test, so the value the other tests start from is put back.
    php("ferrovane_set_runtime_flags(6);");
}

TEST(Streaming, BuildsTheTreeAndWarnsOnMisuse)
{
    php("ferrovane_element_reset();");
    clear_frames();
    // Open and leaf return the id of the node they wrote. The fourth node gets 4, not 3: in a
    // stream a node with an explicit id does use up an automatic number, unlike in a tree publish.
    EXPECT_EQ(
        php("frvn_frame_begin(); echo frvn_node_open('column', ['padding' => 4], ['bg_color' => 'red'], null, 5, 6), ' ';"
            "echo frvn_node_leaf('text', null, null, ['text' => 'a']), ' ', frvn_node_leaf('text', null, null, null, 0, 0, 50), ' ';"
            "echo frvn_node_leaf('text'), ' '; frvn_node_close(); var_export(frvn_frame_end());"),
        "1 2 50 4 true");
    ASSERT_EQ(frames().size(), 1u);
    Frame f = frames().back();
    ASSERT_EQ(f.node_count, 4u);
    Record col = record_at(f.flat, 0);
    EXPECT_EQ(col.child_count, 3u);
    EXPECT_EQ(col.first_child, 161u);
    EXPECT_EQ(col.on_press, 5u);
    EXPECT_EQ(col.on_long_press, 6u);
    EXPECT_EQ(col.padding[2], 4.0f);
    EXPECT_EQ(col.bg, 0xFFFF0000u);
    EXPECT_EQ(col.border_color, 0xFF000000u);
    EXPECT_EQ(type_of(f, col), "column");
    EXPECT_EQ(record_at(f.flat, 2).id, 50u);
    auto props = props_of(f, record_at(f.flat, 1));
    ASSERT_EQ(props.size(), 1u);
    EXPECT_EQ(props[0].key, "text");

    // Covers three misuses in one run: a close with nothing open, an end with two nodes still
    // open, and calls after the frame has ended.
    std::string out = php(
        "frvn_frame_begin(); frvn_node_close(); frvn_node_open('a'); frvn_node_open('b');"
        "frvn_node_leaf('c'); var_export(frvn_frame_end()); echo frvn_node_leaf('x'); frvn_node_close();");
    EXPECT_TRUE(contains(out, "Streaming stack underflow — close() without matching open().")) << out;
    EXPECT_TRUE(contains(out, "Streaming frame ended with 2 unclosed node(s).")) << out;
    EXPECT_TRUE(contains(out, "true")) << "unclosed nodes still publish: " << out;
    EXPECT_TRUE(contains(out, "No active streaming frame.")) << out;
    f = frames().back();
    // 'a' counts 'b' and 'b' counts 'c' although neither was closed, so the counts do not depend
    // on the matching close.
    EXPECT_EQ(record_at(f.flat, 0).child_count, 1u);
    EXPECT_EQ(record_at(f.flat, 1).child_count, 1u);
}

// A stream is written node by node, so an error can come after many good nodes. The frame as a
// whole must then be refused at its end, and the frame published before it must stay active
// unchanged.
TEST(Streaming, AFailedNodeFailsTheFrame)
{
    struct Case {
        // Runs between frame_begin and frame_end. The first body writes 1 + 3,255 records, which
        // fills the buffer, and then one more; the second opens 65 levels where 64 are allowed.
        const char *body;
        const char *message;
    } cases[] = {
        // The 3,257th record does not fit; its parent must not count it.
        {"frvn_node_open('column'); for ($i = 0; $i < 3255; $i++) frvn_node_leaf('t'); echo frvn_node_leaf('t');",
         "[Ferrovane_Element ERROR] Streaming flat buffer overflow at node 3257"},
        {"for ($i = 0; $i < 65; $i++) frvn_node_open('d');", "Streaming depth overflow (max 64)."},
        {"frvn_node_open('column'); for ($i = 0; $i < 10; $i++) frvn_node_leaf('t', null, null, ['text' => str_repeat('x', 60000)]);",
         "Streaming frame failed (overflow=1)"},
        {"frvn_node_leaf('t', null, null, ['text' => str_repeat('x', 40000), 'label' => str_repeat('y', 40000)]);",
         "[Ferrovane_Element ERROR] Props too large in streaming (80009 bytes, max 65535)"},
    };
    for (const auto &c : cases) {
        // Gives each case a known active frame to compare with afterwards, and leaves no result of
        // the case before.
        Frame last = publish("['type' => 'text', 'id' => 4242]");
        clear_frames();
        std::string out;
        std::string log = capture_stderr(
            [&] { out = php(std::string("frvn_frame_begin();") + c.body + " var_export(frvn_frame_end());"); });
        // Some messages are PHP warnings in the output and others go to standard error, so both
        // are searched.
        EXPECT_TRUE(contains(out + log, c.message)) << out << log;
        EXPECT_TRUE(contains(out, "false")) << c.body << ": " << out;
        EXPECT_TRUE(frames().empty()) << c.body;
        uint32_t size = 0;
        const uint8_t *flat = frvn_get_active_flat_buffer(&size);
        ASSERT_EQ(size, 161u);
        EXPECT_EQ(std::memcmp(flat, last.flat.data(), 161), 0);
    }
    // The parent of the refused child counts only the children written.
    clear_frames();
    // The column and its 3,255 leaves fill all 3,256 records exactly. It also shows that a new
    // frame works normally after failed ones.
    php("frvn_frame_begin(); frvn_node_open('column'); for ($i = 0; $i < 3255; $i++) frvn_node_leaf('t');"
        "frvn_node_close(); frvn_frame_end();");
    ASSERT_EQ(frames().size(), 1u);
    EXPECT_EQ(record_at(frames().back().flat, 0).child_count, 3255u);
}

TEST(Streaming, AFrameEndsWithItsRegion)
{
    // The region made after a shutdown may take the old one's address; a
    // frame begun before the shutdown must not write into it nor commit.
    fresh_region();
    clear_frames();
    std::string out;
    capture_stderr([&] {
        out = php(
            "frvn_frame_begin(); frvn_node_open('column'); ferrovane_element_shutdown(); ferrovane_element_init();"
            "echo frvn_node_leaf('text'), ' '; frvn_node_close(); var_export(frvn_frame_end());");
    });
    EXPECT_TRUE(contains(out, "No active streaming frame.")) << out;
    // A refused leaf returns 0, an id that automatic numbering does not hand out.
    EXPECT_TRUE(contains(out, "0 ")) << out;
    EXPECT_TRUE(contains(out, "false")) << out;
    EXPECT_TRUE(frames().empty());
    uint32_t size = 77;
    // A buffer exists but its size is 0, in contrast to the state without any region, where the
    // pointer is null as well.
    EXPECT_NE(frvn_get_active_flat_buffer(&size), nullptr);
    EXPECT_EQ(size, 0u) << "the new region holds no frame";
}

// Type names are stored once and records refer to them by index in order of first use. The table
// has two limits, 128 names and 4,096 bytes of text. A name beyond either gets index 0, and so
// reads as the first name interned.
TEST(TypeNames, InterningAndFullTable)
{
    fresh_region();
    publish("['type' => 'column', 'children' => [['type' => 'row'], ['type' => 'column']]]");
    Frame f = frames().back();
    EXPECT_EQ(record_at(f.flat, 0).type, 0u);
    EXPECT_EQ(record_at(f.flat, 1).type, 1u);
    EXPECT_EQ(record_at(f.flat, 2).type, 0u);
    const uint8_t *reg = static_cast<const uint8_t *>(region());
    // Names lie one after another, each ended by a NUL: 7 bytes for "column" and 4 for "row" make
    // the 11 compared.
    EXPECT_EQ(std::memcmp(reg + 4662, "column\0row\0", 11), 0);
    uint16_t off1;
    // The second entry of a table of 16-bit offsets into the name area. "row" starts at 7, right
    // behind "column" and its NUL.
    std::memcpy(&off1, reg + 4406 + 2, 2);
    EXPECT_EQ(off1, 7u);

    // 126 more names fill the table to 128; the 129th gets index 0.
    f = publish("['type' => 'column', 'children' => array_map(fn($i) => ['type' => 'n' . $i], range(0, 126))]");
    // The table survives the reset in the publish helper, so column and row still hold 0 and 1,
    // and n0 to n125 take 2 to 127.
    EXPECT_EQ(reg[4404], 128u);
    EXPECT_EQ(record_at(f.flat, 126).type, 127u);
    EXPECT_EQ(record_at(f.flat, 127).type, 0u) << "the 129th name";

    // A name that would end at byte 4,096 of the area gets index 0 as well.
    fresh_region();
    // The old pointer belongs to the region before the renewal and must be fetched again.
    reg = static_cast<const uint8_t *>(region());
    f = publish(
        "['type' => str_repeat('a', 4000), 'children' => [['type' => str_repeat('b', 94)], ['type' => str_repeat('c', 95)]]]");
    EXPECT_EQ(record_at(f.flat, 1).type, 1u) << "4001 + 94 = 4095 bytes still fit";
    // A new table is needed: in the one above, 'b' already follows the long name. Here 'c' comes
    // second, and 4001 + 95 = 4096 is one byte too many.
    fresh_region();
    f = publish("['type' => str_repeat('a', 4000), 'children' => [['type' => str_repeat('c', 95)]]]");
    EXPECT_EQ(record_at(f.flat, 1).type, 0u);
}

// The variables are read when a region is made, so each case sets them first and then renews the
// region.
TEST(Settings, EnvironmentIsReadAtInit)
{
    struct Case {
        // Numbers may be decimal, hexadecimal (0x10 is 16) or octal (010 is 8), and reading stops
        // at the first character that does not fit, so "12abc" is 12. Text without a leading
        // number leaves the default, as "abc" does with 6, while an explicit "0" is kept as 0.
        const char *flags, *frames;
        uint32_t want_flags, want_frames;
    } cases[] = {{"0x2", "0x10", 2, 16}, {"", "", 6, 1024}, {"010", "0", 8, 0}, {"abc", "12abc", 6, 12}};
    for (const auto &c : cases) {
        embed_setenv("FRVN_RUNTIME_FLAGS", c.flags);
        embed_setenv("FRVN_EVENT_QUEUE_MAX_FRAMES", c.frames);
        fresh_region();
        EXPECT_EQ(frvn_get_runtime_flags(), c.want_flags) << c.flags;
        EXPECT_EQ(php("echo ferrovane_event_queue_stats()['max_frames'];"), std::to_string(c.want_frames)) << c.frames;
    }
    embed_unsetenv("FRVN_RUNTIME_FLAGS");
    embed_unsetenv("FRVN_EVENT_QUEUE_MAX_FRAMES");
    // The settings of the last case stay in the region until it is made anew, so removing the
    // variables is not enough.
    fresh_region();
    EXPECT_EQ(frvn_get_runtime_flags(), 6u);
}

TEST(Epoch, ResetAndForceFullFrameRaiseIt)
{
    // Only the difference is checked, since earlier tests have raised the counter. One step comes
    // from the forced frame and one from the reset.
    EXPECT_EQ(php("$a = ferrovane_force_full_frame_epoch(); ferrovane_force_full_frame(); ferrovane_element_reset();"
                  "echo ferrovane_force_full_frame_epoch() - $a;"),
              "2");
    // The reader asks for a full frame from C.
    std::string before = php("echo ferrovane_force_full_frame_epoch();");
    // The C entry point raises the same counter that PHP reads.
    frvn_force_full_frame();
    EXPECT_EQ(php("echo ferrovane_force_full_frame_epoch();"), std::to_string(std::stoul(before) + 1));
}

TEST(CallBridge, CallAndCan)
{
    clear_calls();
    EXPECT_EQ(php("var_export(ferrovane_call('Echo.Json', '{\"a\":1}'));"), "'{\"a\":1}'");
    EXPECT_EQ(php("var_export(ferrovane_call('Nope', '{}'));"), "NULL");
    EXPECT_EQ(php("var_export(ferrovane_call('Nul.Reply', ''));"), "'ab'") << "the reply is cut at its NUL";
    EXPECT_EQ(php("var_export([ferrovane_can('Echo.Json'), ferrovane_can('Nope')]);"),
              "array (\n  0 => true,\n  1 => false,\n)");
    EXPECT_TRUE(
        contains(php("try { ferrovane_call('Echo.Json'); } catch (ArgumentCountError $e) { echo get_class($e); }"),
                 "ArgumentCountError"));
    std::vector<std::string> expected{"call:Echo.Json", "call:Nope", "call:Nul.Reply", "can:Echo.Json", "can:Nope"};
    // The call with one argument is missing from the list: PHP threw before anything reached the
    // app's side.
    EXPECT_EQ(calls(), expected);
}

// ---- the older UI region ------------------------------------------------------

namespace {
// Fields in this region follow names of any length and so may lie at any address; memcpy reads
// them without needing alignment. The two helpers below work the same way.
uint32_t rd32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t rd16(const uint8_t *p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
float rdf(const uint8_t *p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
} // namespace

// The first checks need a process in which no UI region was made yet. After that the test walks
// through the raw bytes with a moving pointer, so each step must advance by exactly the size of
// the block it has just checked.
TEST(UIRegion, RenderPatchResetAndWait)
{
    EXPECT_TRUE(
        contains(php("var_export(ferrovane_ui_render([]));"), "UI not initialized. Call ferrovane_ui_init() first."));
    EXPECT_TRUE(contains(php("var_export(ferrovane_ui_wait_event(0));"), "UI not initialized."));
    EXPECT_EQ(php("var_export(ferrovane_ui_reset());"), "false");
    clear_calls();
    std::string log = capture_stderr([] { EXPECT_EQ(php("var_export(ferrovane_ui_init());"), "true"); });
    EXPECT_TRUE(contains(log, "[Ferrovane_UI] UI shared region initialized (4981024 bytes at ")) << log;
    EXPECT_EQ(count("ui_register"), 1);
    // PHP hands out the address as a number. The engine runs in this same process, so it can be
    // turned back into a pointer.
    uint8_t *ui = reinterpret_cast<uint8_t *>(std::stoull(php("echo ferrovane_ui_get_region_address();")));
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(rd32(ui), 0x46565632u);
    // The parts lie back to back: a header of 288 bytes, two tree buffers of 2,097,152 bytes, the
    // patch area at 288 + 2 * 2097152 = 4194592, and the event area 524,288 bytes after that.
    EXPECT_EQ(rd32(ui + 4), 288u);
    EXPECT_EQ(rd32(ui + 20), 4194592u);
    EXPECT_EQ(rd32(ui + 36), 4718880u);

    EXPECT_EQ(
        php("var_export(ferrovane_ui_render(['type' => 'row', 'on_press' => 3, 'layout' => ['width' => 'fill', 'padding' => 2],"
            "'style' => ['bg_color' => '#112233'], 'props' => ['text' => 'Hi'], 'children' => [['id' => 9]]]));"),
        "true");
    EXPECT_EQ(rd32(ui + 280), 1u) << "the first render writes buffer 1";
    EXPECT_EQ(rd32(ui + 12), 1u);
    // Start of buffer 1, one buffer length behind buffer 0.
    const uint8_t *t = ui + 288 + 2097152;
    EXPECT_EQ(rd32(t), 0x46565632u);
    EXPECT_EQ(rd32(t + 4), 1u);
    const uint8_t *n = t + 12;
    EXPECT_EQ(rd32(n), 1u);
    ASSERT_EQ(rd16(n + 4), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(n + 6), 3), "row");
    // Four bytes of id, two of name length and the three letters of "row". The name is stored in
    // the node itself, not as an index as in the element region.
    n += 9;
    // These three bytes say whether the layout, style and props blocks follow. The child further
    // down has all three at 0 and goes straight from its callbacks to its child count.
    EXPECT_EQ(n[0], 1);
    EXPECT_EQ(n[1], 1);
    EXPECT_EQ(n[2], 1);
    EXPECT_EQ(rd32(n + 3), 3u);
    EXPECT_EQ(rd32(n + 7), 0u);
    // The three marks and two callbacks of four bytes each.
    n += 11;
    EXPECT_EQ(rdf(n), 0.0f);
    EXPECT_EQ(n[4], 2) << "fill";
    EXPECT_EQ(n[9], 1) << "absent height: wrap";
    EXPECT_EQ(rdf(n + 10), 2.0f);
    EXPECT_EQ(rdf(n + 46), 1.0f) << "flex_shrink";
    // The layout block always takes 58 bytes when it is present, and the style block after it 24.
    n += 58;
    EXPECT_EQ(rd32(n), 0xFF112233u);
    EXPECT_EQ(rd32(n + 12), 0xFF000000u);
    EXPECT_EQ(rdf(n + 16), 1.0f);
    n += 24;
    // The same blob encoding as in the element region, but written inline without a length, so a
    // reader has to parse it to find its end.
    EXPECT_EQ(hex(n, 7), "01 00 06 02 00 48 69");
    n += 7;
    EXPECT_EQ(rd16(n), 1u);
    n += 2;
    EXPECT_EQ(rd32(n), 9u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(n + 6), 6), "column");
    // Behind the six letters of the default type "column". Adding the three bytes is a short way
    // to say that none of them is set.
    EXPECT_EQ(n[12] + n[13] + n[14], 0);
    EXPECT_EQ(rd16(n + 23), 0u);
    // The child is 25 bytes: 4 id, 2 length, 6 name, 3 marks, 8 callbacks and 2 child count. Its
    // end must be the end of the tree.
    EXPECT_EQ(size_t(n + 25 - t), rd32(ui + 8)) << "tree size";
    php("ferrovane_ui_render([]);");
    EXPECT_EQ(rd32(ui + 280), 0u) << "the second render writes buffer 0";
    EXPECT_EQ(rd32(ui + 288 + 4), 2u);

    // Patches: the count is that of the operations written; a layout patch
    // without a layout carries a 58-byte block of zeros.
    EXPECT_EQ(php("var_export(ferrovane_ui_patch([['op' => 'update_layout', 'id' => 5], 'junk', ['op' => 7, 'id' => 1],"
                  "['op' => 'update_callbacks', 'id' => 6, 'on_press' => 11], ['op' => 'update_props', 'id' => 2]]));"),
              "true");
    const uint8_t *p = ui + 4194592;
    EXPECT_EQ(rd32(p), 0x46565031u);
    // Five entries were given. The string and the entry with the numeric op are left out, and the
    // count must not include them.
    EXPECT_EQ(rd16(p + 8), 3u);
    p += 10;
    EXPECT_EQ(p[0], 2);
    EXPECT_EQ(rd32(p + 1), 5u);
    EXPECT_EQ(std::vector<uint8_t>(p + 5, p + 63), std::vector<uint8_t>(58, 0));
    // One byte of operation, four of id and the 58-byte layout block.
    p += 63;
    EXPECT_EQ(p[0], 4);
    EXPECT_EQ(rd32(p + 1), 6u);
    EXPECT_EQ(rd32(p + 5), 11u);
    p += 13;
    // Operation 1, id 2 in four bytes, and a blob that is only a count of zero.
    EXPECT_EQ(hex(p, 6), "01 02 00 00 00 00");
    EXPECT_EQ(rd32(ui + 24), 10u + 63 + 13 + 6);

    // The event slot (nothing writes it in the system; the test plays the writer).
    EXPECT_EQ(php("var_export(ferrovane_ui_wait_event(0));"), "NULL");
    // Builds the event by hand: magic, type at 4, callback at 5, node at 9, timestamp at 13 (left
    // zero), payload length at 21, text length at 23 and text at 25.
    uint8_t *e = ui + 4718880;
    std::memset(e, 0, 64);
    uint32_t magic = 0x46564556u, cb = 12, node = 13;
    std::memcpy(e, &magic, 4);
    e[4] = 2;
    std::memcpy(e + 5, &cb, 4);
    std::memcpy(e + 9, &node, 4);
    // The payload includes the two bytes of the text length, so two letters make 4.
    uint16_t plen = 4, tlen = 2;
    std::memcpy(e + 21, &plen, 2);
    std::memcpy(e + 23, &tlen, 2);
    std::memcpy(e + 25, "ok", 2);
    // 25 bytes before the text plus its 2 letters. 'one' marks the slot as full and is stored
    // last, after the event and its size are complete.
    uint32_t size = 27, one = 1;
    std::memcpy(ui + 40, &size, 4);
    std::memcpy(ui + 44, &one, 4);
    EXPECT_EQ(php("echo json_encode(ferrovane_ui_wait_event(0));"),
              "{\"type\":2,\"callback_id\":12,\"node_id\":13,\"timestamp\":0,\"text\":\"ok\"}");
    // Reading the event also frees the slot, so the same event is not delivered twice.
    EXPECT_EQ(rd32(ui + 44), 0u);

    log = capture_stderr([] { EXPECT_EQ(php("var_export(ferrovane_ui_reset());"), "true"); });
    EXPECT_TRUE(contains(log, "[Ferrovane_UI] UI region reset (buffers cleared, version preserved at 2)")) << log;
    // The tree size goes to zero while the version stays at 2.
    EXPECT_EQ(rd32(ui + 8), 0u);
}

// A waiter without a time limit must be released by the shutdown and return null, not hang or keep
// using the region.
TEST(UIRegion, ShutdownWakesAWaiter)
{
    php("ferrovane_ui_init();");
    auto waiter = php_async("var_export(ferrovane_ui_wait_event(-1));");
    // Gives the other thread time to enter the wait. If the shutdown came first, the wait would
    // find no region and its output would carry a warning besides NULL.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    clear_calls();
    std::string log = capture_stderr([] { php("ferrovane_ui_shutdown();"); });
    // The time limit turns a waiter that never wakes into a failure here, before get() would block
    // on it.
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(waiter.get(), "NULL");
    EXPECT_EQ(count("ui_unregister"), 1);
    EXPECT_TRUE(contains(log, "[Ferrovane_UI] UI shared region destroyed")) << log;
    EXPECT_EQ(php("echo ferrovane_ui_get_region_address();"), "0");
}
