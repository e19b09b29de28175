// The request function's PHP as built into the layer passes the PHP CLI's
// lint, and the lint does catch a broken text.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "dispatch_template.h"
#include "files.h"

namespace fs = std::filesystem;

namespace {

struct Lint {
    int status = -1;
    std::string output;
};

// `php -l` on the text as a file of its own, opening tag first.
Lint lint(const fs::path &dir, const std::string &name, const std::string &code)
{
    fs::path file = dir / name;
    std::ofstream(file, std::ios::binary) << "<?php\n" << code;
    Lint result;
    std::string command = std::string(FERRO_PHP_CLI) + " -n -l '" + file.string() + "' 2>&1";
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return result;
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        result.output.append(buffer, n);
    }
    int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(DispatchTemplate, TheBuiltInPhpPassesLint)
{
    fs::path dir = ferro::test::sandboxRemovedAtExit("ferro-dispatch-lint");
    fs::create_directories(dir);
    const std::string definition = dispatch_template_definition();
    ASSERT_NE(definition.find("function __ferro_dispatch("), std::string::npos);
    EXPECT_EQ(definition.find("<?php"), std::string::npos) << "the opening tag is not evaluated";

    Lint whole = lint(dir, "whole.php", definition);
    EXPECT_EQ(whole.status, 0) << whole.output;
    EXPECT_NE(whole.output.find("No syntax errors detected"), std::string::npos) << whole.output;

    // Without its last closing brace the same text fails: the lint can fail.
    Lint cut = lint(dir, "cut.php", definition.substr(0, definition.rfind('}')));
    EXPECT_NE(cut.status, 0) << cut.output;
}

} // namespace
