// The .env rule and the version ids the bundle manager compares.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "env_values.h"

using namespace ferro;

// Pins down how version ids are read, built and recognised: extractEnvValue takes a value out of
// .env text, buildVersionId joins version and code, and isDebugIdentity and trimWhitespace work on
// the resulting id. The tests share no state and touch no files.
TEST(EnvValues, TheFirstLineThatSetsTheKeyExactlyWins)
{
    const std::string key = "FERROVANE_APP_VERSION";
    struct Case {
        const char *text;
        std::optional<std::string> value;
    };
    // The key must open its line and be followed directly by "=". Blanks around a bare value go,
    // while those inside quotes stay. A bare empty value counts as not set, so the search moves on
    // and finds 2.0, but "" is a value and gives an empty string.
    const Case cases[] = {
        {"FERROVANE_APP_VERSION=1.2.3", "1.2.3"},
        {"A=1\nFERROVANE_APP_VERSION=\"1.2.3\"\nB=2", "1.2.3"},
        {"FERROVANE_APP_VERSION='1.2.3'", "1.2.3"},
        {"FERROVANE_APP_VERSION_CODE=12", std::nullopt},
        {" FERROVANE_APP_VERSION=1.0", std::nullopt},
        {"FERROVANE_APP_VERSION =1.0", std::nullopt},
        {"export FERROVANE_APP_VERSION=1.0", std::nullopt},
        {"#FERROVANE_APP_VERSION=1.0", std::nullopt},
        {"FERROVANE_APP_VERSION= 1.0", "1.0"},
        {"FERROVANE_APP_VERSION=\nFERROVANE_APP_VERSION=2.0", "2.0"},
        {"FERROVANE_APP_VERSION=1.0\nFERROVANE_APP_VERSION=2.0", "1.0"},
        {"FERROVANE_APP_VERSION=\" 1.0 \"", " 1.0 "},
        {"FERROVANE_APP_VERSION=1.0 # release", "1.0 # release"},
        {"A=1\r\nFERROVANE_APP_VERSION=1.0\r\nB=2\r\n", "1.0"},
        {"FERROVANE_APP_VERSION=\"\"", ""},
        {"FERROVANE_APP_VERSION=", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(extractEnvValue(c.text, key), c.value) << c.text;
    }
    // The key stands for itself: no pattern characters.
    EXPECT_EQ(extractEnvValue("AXB=1\nA.B=2", "A.B"), "2");
}

TEST(EnvValues, VersionIdsAndTheDebugIdentity)
{
    // A missing code counts as 0. Only the exact "DEBUG" drops the code; "debug" becomes
    // "debugb0", which isDebugIdentity then does not accept, although it ignores letter case.
    EXPECT_EQ(buildVersionId("1.4.0", "12"), "1.4.0b12");
    EXPECT_EQ(buildVersionId("1.4.0", std::nullopt), "1.4.0b0");
    EXPECT_EQ(buildVersionId("DEBUG", "7"), "DEBUG");
    EXPECT_EQ(buildVersionId("debug", std::nullopt), "debugb0");

    EXPECT_TRUE(isDebugIdentity(std::string("DEBUG")));
    EXPECT_TRUE(isDebugIdentity(std::string("debug")));
    EXPECT_TRUE(isDebugIdentity(std::string("Debug")));
    EXPECT_FALSE(isDebugIdentity(std::string("debugb0")));
    EXPECT_FALSE(isDebugIdentity(std::string("DEBUGX")));
    EXPECT_FALSE(isDebugIdentity(std::nullopt));

    EXPECT_EQ(trimWhitespace(" 1.0.0b3\n"), "1.0.0b3");
    EXPECT_EQ(trimWhitespace("\t\r\n"), "");
}
