/*
 * Checks the text builder that turns raw strings into PHP source, and the mapping of header names
 * to HTTP_ variable names. Literals are built and taken through one helper, so the cases compare
 * finished text only.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "php_text.h"
#include "malloc_text.h"

namespace {

std::string literal(const std::string &value)
{
    php_text t;
    php_text_init(&t);
    php_text_literal(&t, value.data(), value.size());
    ferro::MallocText s(php_text_take(&t));
    return std::string(s.get());
}

TEST(PhpText, LiteralsEscapeBackslashAndQuoteOnly)
{
    // Both sides are std::string so that the case with a NUL inside keeps its full length of 3; a
    // C string would end after the "a".
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", "''"},
        {"plain /a?b=c", "'plain /a?b=c'"},
        {"it's", "'it\\'s'"},
        {"C:\\dir\\", "'C:\\\\dir\\\\'"},
        {"\\'", "'\\\\\\''"},
        {"$x {$y} \"q\"", "'$x {$y} \"q\"'"},
        {std::string("a\0b", 3), "'a'.\"\\0\".'b'"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(literal(c.in), c.out) << c.in;
    }
}

TEST(PhpText, AnEmptyTextIsAnEmptyString)
{
    php_text t;
    php_text_init(&t);
    ferro::MallocText s(php_text_take(&t));
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s.get(), "");
}

TEST(PhpText, LongTextsAreNeverCut)
{
    std::string big(100000, '\'');
    // Each of the 100000 quotes becomes two characters and the literal adds its own two: 200002.
    EXPECT_EQ(literal(big).size(), big.size() * 2 + 2);
}

TEST(PhpText, HeaderVariableNames)
{
    char out[64];
    ASSERT_TRUE(php_text_header_variable("x-custom-id", out, sizeof out));
    EXPECT_STREQ(out, "HTTP_X_CUSTOM_ID");
    ASSERT_TRUE(php_text_header_variable("Content-Type", out, sizeof out));
    EXPECT_STREQ(out, "HTTP_CONTENT_TYPE");
    EXPECT_FALSE(php_text_header_variable("", out, sizeof out));
    EXPECT_FALSE(php_text_header_variable("a'b", out, sizeof out));
    EXPECT_FALSE(php_text_header_variable("a b", out, sizeof out));
    // 80 letters and the prefix do not fit into 64 bytes, and the call must refuse instead of
    // cutting the name.
    EXPECT_FALSE(php_text_header_variable(std::string(80, 'a').c_str(), out, sizeof out));
}

} // namespace
