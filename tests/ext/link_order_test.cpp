// The app's strong entry points replace the extension's weak defaults
// whether the app's library comes before or after the extension on the link
// line (the same test is linked both ways); entry points the app does not
// define keep their defaults.
#include <gtest/gtest.h>

#include "embed_layer.h"
#include "php_engine.h"

#include "strong_entry.h"

namespace {
std::string php(const std::string &code) { return ferro::test::evalPhp(code, "test"); }
} // namespace

TEST(LinkOrder, AppDefinitionsReplaceTheDefaults)
{
    ASSERT_EQ(strong_entry_linked(), 1);
    ASSERT_EQ(test_engine_start(), 0);
    EXPECT_EQ(php("var_export([ferrovane_can('Link.Probe'), ferrovane_call('Link.Probe', '{}'), ferrovane_can('x')]);"),
              "array (\n  0 => true,\n  1 => 'strong',\n  2 => false,\n)");
    // The element entry points are the defaults here, which only log.
    EXPECT_EQ(php("var_export(ferrovane_element_init()); var_export(ferrovane_element_publish(['type' => 'text']));"),
              "truetrue");
    test_engine_stop();
}
