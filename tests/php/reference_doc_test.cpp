// The PHP package's element reference (php/mobile/README.md) against the
// code: every element type of the element-type table, every property a
// renderer reads through the node's typed getters, every layout and style
// key the extension encodes, and every Node constant the text names, so
// that a renderer reading a new prop or a renamed constant fails here until
// the reference says it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "element_types.h"

namespace ferro {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path &file)
{
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const fs::path kSource = FERRO_SOURCE_DIR;

// The README, when it has its element reference (the stacks', drawer's and
// overlay's props are told in their sections before it).
std::string reference()
{
    const std::string readme = readAll(kSource / "php/mobile/README.md");
    return readme.find("## Element reference") == std::string::npos ? std::string() : readme;
}

std::set<std::string> matches(const std::string &text, const std::regex &re, int group = 1)
{
    std::set<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
        out.insert((*it)[group].str());
    }
    return out;
}

// Names the reference writes in backticks (a backtick span may hold several
// words, as `Node::ALIGN_AUTO` 0 or `a`, `b`: each name counts).
std::set<std::string> documented()
{
    std::set<std::string> names;
    // The examples' fences first: their triple backticks would pair wrongly.
    const std::string ref = std::regex_replace(reference(), std::regex("```[a-z]*\\n[^`]*```"), "");
    for (const std::string &span : matches(ref, std::regex("`([^`]+)`"))) {
        for (const std::string &word : matches(span, std::regex("([A-Za-z_][A-Za-z_0-9:]*)"))) {
            names.insert(word);
        }
    }
    return names;
}

// The keys the renderers read from a node's props, from their sources.
std::set<std::string> propsRead()
{
    const std::regex getter(
        R"(\.(getString|getInt|getFloat|getBool|getColor|getCallbackId|getStringList|has)\(\"([a-z_0-9]+)\")");
    std::set<std::string> keys;
    for (const char *dir : {"src/render", "src/renderers", "src/navigation"}) {
        for (const auto &entry : fs::directory_iterator(kSource / dir)) {
            if (entry.path().extension() == ".cpp" || entry.path().extension() == ".h") {
                for (const std::string &k : matches(readAll(entry.path()), getter, 2)) {
                    keys.insert(k);
                }
            }
        }
    }
    return keys;
}

TEST(PhpReference, EveryElementTypeIsDocumented)
{
    const std::set<std::string> names = documented();
    ASSERT_FALSE(names.empty()) << "no element reference in php/mobile/README.md";
    int types = 0;
    for (const auto *table : {static_cast<const ElementType *>(kRootElementTypes.data()),
                              static_cast<const ElementType *>(kPluginElementTypes.data())}) {
        const std::size_t n = table == kRootElementTypes.data() ? kRootElementTypes.size() : kPluginElementTypes.size();
        for (std::size_t i = 0; i < n; ++i) {
            ++types;
            EXPECT_TRUE(names.contains(std::string(table[i].name))) << "element type " << table[i].name;
        }
    }
    EXPECT_EQ(types, int(kRootElementTypes.size() + kPluginElementTypes.size()));
}

TEST(PhpReference, EveryPropARendererReadsIsDocumented)
{
    const std::set<std::string> names = documented();
    const std::set<std::string> keys = propsRead();
    ASSERT_GT(keys.size(), 100u) << "the renderers' sources were not found or not read";
    for (const std::string &k : keys) {
        EXPECT_TRUE(names.contains(k)) << "prop " << k;
    }
}

TEST(PhpReference, EveryLayoutAndStyleKeyIsDocumented)
{
    const std::string publish = readAll(kSource / "ext/ferrovane/frvn_publish.c");
    const std::set<std::string> layout = matches(publish, std::regex(R"re(FIELD\("([a-z_]+)")re"));
    // The style keys are the list of the STYLE_KEYS table.
    const size_t from = publish.find("#define STYLE_KEYS");
    const size_t to = publish.find("k_style_names", from == std::string::npos ? 0 : from);
    const std::string styleTable = from == std::string::npos ? std::string() : publish.substr(from, to - from);
    const std::set<std::string> style = matches(styleTable, std::regex(R"re(X\("([a-z_]+)"\))re"));
    ASSERT_GT(layout.size(), 20u);
    ASSERT_GT(style.size(), 5u);
    const std::set<std::string> names = documented();
    for (const auto *keys : {&layout, &style}) {
        for (const std::string &k : *keys) {
            EXPECT_TRUE(names.contains(k)) << "key " << k;
        }
    }
}

// A constant the reference names that Node does not define would be a
// PHP error in the developer's app.
TEST(PhpReference, NodeConstantsItNamesExist)
{
    const std::set<std::string> defined = matches(readAll(kSource / "php/mobile/src/Native/Node.php"),
                                                  std::regex(R"(const ([A-Z_]+) =)"));
    const std::string ref = reference();
    std::set<std::string> named = matches(ref, std::regex(R"(Node::([A-Z][A-Z_]*))"));
    // "`Node::JUSTIFY_START` 0, `_CENTER` 1": the short forms after a full name.
    for (const auto &[prefix, tail] :
         {std::pair{"JUSTIFY", "CENTER|END|SPACE_BETWEEN|SPACE_AROUND|SPACE_EVENLY"},
          std::pair{"ALIGN", "CENTER|END|STRETCH|START"}, std::pair{"WEIGHT", "THIN|LIGHT|MEDIUM|SEMIBOLD|BOLD|HEAVY"},
          std::pair{"FONT", "SERIF|MONOSPACED"}, std::pair{"TEXT_ALIGN", "CENTER|END"},
          std::pair{"TRANSFORM", "UPPERCASE|LOWERCASE|CAPITALIZE"}}) {
        for (const std::string &t : matches(std::string(tail), std::regex("([A-Z_]+)"))) {
            named.insert(std::string(prefix) + "_" + t);
        }
    }
    ASSERT_GT(named.size(), 20u);
    for (const std::string &c : named) {
        EXPECT_TRUE(defined.contains(c)) << "Node::" << c << " is named but not defined";
    }
}

} // namespace
} // namespace ferro
