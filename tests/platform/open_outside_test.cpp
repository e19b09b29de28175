// Opening an address outside the app: the desktop's handler for the scheme
// really runs (a handler of our own, installed in private XDG folders) and
// is given the address, a scheme nobody handles reports why, and neither
// answer comes before the call has returned.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "files.h"
#include "main_loop.h"
#include "open_outside.h"

namespace fs = std::filesystem;
using ferro::openOutsideApp;

namespace {

// Private XDG folders holding the handler of "ferro-test:" links, set before
// GIO reads any of them.
struct Desktop {
    fs::path root = ferro::test::sandboxRemovedAtExit("ferro-open-outside");
    fs::path marker = root / "opened.txt";

    Desktop()
    {
        fs::create_directories(root / "data/applications");
        fs::create_directories(root / "config");
        const fs::path handler = root / "handler.sh";
        std::ofstream(handler) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << marker.string() << ".part'\nmv '"
                               << marker.string() << ".part' '" << marker.string() << "'\n";
        chmod(handler.c_str(), 0755);
        std::ofstream(root / "data/applications/ferro-test-handler.desktop")
            << "[Desktop Entry]\nType=Application\nName=Ferro test handler\nNoDisplay=true\nExec=" << handler.string()
            << " %u\nMimeType=x-scheme-handler/ferro-test;\n";
        std::ofstream(root / "config/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/ferro-test=ferro-test-handler.desktop\n";
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (root / "none").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root / "none").c_str(), 1);
    }
};

Desktop &desktop()
{
    static Desktop shared;
    return shared;
}
const bool g_ready = (desktop(), true);

std::string contents(const fs::path &file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Answer {
    bool arrived = false;
    bool opened = false;
    std::string why;
};

TEST(OpenOutside, TheSchemesHandlerGetsTheAddressAndTheAnswerComesLater)
{
    ASSERT_TRUE(g_ready);
    const std::string url = "ferro-test://notes/7?from=app";
    Answer answer;
    openOutsideApp(url, [&](bool opened, const std::string &why) { answer = {true, opened, why}; });
    EXPECT_FALSE(answer.arrived) << "the answer came before the call returned";
    ASSERT_TRUE(ferro::test::spinUntil([&] { return answer.arrived; }));
    EXPECT_TRUE(answer.opened) << answer.why;
    EXPECT_EQ(answer.why, "");
    ASSERT_TRUE(ferro::test::spinUntil([&] { return fs::exists(desktop().marker); }));
    EXPECT_EQ(contents(desktop().marker), url);
}

TEST(OpenOutside, ASchemeNobodyHandlesSaysWhy)
{
    ASSERT_TRUE(g_ready);
    Answer answer;
    openOutsideApp("ferro-unhandled://x", [&](bool opened, const std::string &why) { answer = {true, opened, why}; });
    EXPECT_FALSE(answer.arrived);
    ASSERT_TRUE(ferro::test::spinUntil([&] { return answer.arrived; }));
    EXPECT_FALSE(answer.opened);
    EXPECT_NE(answer.why, "");
    // Without anyone to tell, a failure is dropped quietly.
    openOutsideApp("ferro-unhandled://y");
    ferro::test::spinFor(std::chrono::milliseconds(200));
}

} // namespace
