// The function groups' rules that need no window, as tables, against the
// toolkit-free core only: file moves and copies on a real file system, URL
// and scheme checks, the sign-in callback scheme from .env texts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "bridge_registry.h"
#include "bridge_test_support.h"
#include "browser_rules.h"
#include "file_functions.h"

namespace fs = std::filesystem;
using namespace bridgetest;
using ferro::FileFunctions::Operation;

namespace {

using ferro::test::readFile;
using ferro::test::writeFile;

// Every file below 'root' with its content ("<dir>" for folders).
std::map<std::string, std::string> tree(const fs::path &root)
{
    // The map sorts by path, so two trees compare equal whatever order the directory iterator
    // hands out its entries, an order the standard leaves open.
    std::map<std::string, std::string> out;
    for (auto &e : fs::recursive_directory_iterator(root)) {
        // Paths are kept relative so that a table can be written without knowing where the sandbox
        // lies. Folders get entries of their own: one file at x/y/b.txt gives x, x/y and
        // x/y/b.txt, so a folder that was wrongly made or lost shows up in the comparison.
        out[fs::relative(e.path(), root).string()] = e.is_directory() ? "<dir>" : readFile(e.path());
    }
    return out;
}

// Starts each test with a sandbox folder and runs either operation straight on the function
// objects, with no registry or JSON text in between. Tests put files below root, act through
// call() and then compare the reply and what is on disk.
class FileCases : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = ferro::test::freshSandbox("ferro-file-cases");
        // create_directories accepts a folder that is already there, so this holds whether the
        // helper made the folder or just chose its path.
        fs::create_directories(root);
    }
    void TearDown() override
    {
        // The hook is set on FileFunctions as a whole, not on one object, so a test that leaves
        // early would otherwise pass its hook on to the tests after it.
        ferro::FileFunctions::setBeforeReplaceHookForTesting(nullptr);
        fs::remove_all(root);
    }
    json call(Operation op, const std::string &from, const std::string &to)
    {
        // Both paths go in as plain strings under the keys "from" and "to", the same shape the
        // functions get from a bridge call.
        json params = {{"from", from}, {"to", to}};
        return op == Operation::move ? ferro::FileFunctions::Move().execute(params)
                                     : ferro::FileFunctions::Copy().execute(params);
    }
    fs::path root;
};

TEST_F(FileCases, TableOfMovesAndCopies)
{
    // One row is a full experiment: the files beforehand, one operation, the exact reply and the
    // complete tree afterwards. Listing the whole tree means a refused operation must also prove
    // that it changed nothing.
    struct Case {
        const char *name;
        Operation op;
        // A file's parent folder need not be listed: the rows with d/keep.txt give just the file
        // and rely on writeFile to make d, which then has its own entry in the expected tree.
        std::map<std::string, std::string> before; // relative path -> content ("<dir>" a folder)
        std::string from, to;                      // relative to root
        json reply;
        std::map<std::string, std::string> after; // everything below root afterwards
    };
    const json ok = {{"success", true}};
    // The error text is part of the contract and is compared word for word, so a reworded message
    // in the functions needs the same change here.
    auto refused = [](const char *why) { return json{{"success", false}, {"error", why}}; };
    // The self cases differ in spelling on purpose: a.txt to a.txt is equal as text, while a.txt
    // to ./a.txt names the same file by another text. Both must succeed and keep the content, so
    // comparing strings alone is not enough.
    const std::vector<Case> cases = {
        {"move to a new nested path",
         Operation::move,
         {{"a.txt", "A"}},
         "a.txt",
         "x/y/b.txt",
         ok,
         {{"x", "<dir>"}, {"x/y", "<dir>"}, {"x/y/b.txt", "A"}}},
        {"copy to a new nested path",
         Operation::copy,
         {{"a.txt", "A"}},
         "a.txt",
         "x/b.txt",
         ok,
         {{"a.txt", "A"}, {"x", "<dir>"}, {"x/b.txt", "A"}}},
        {"move over a file",
         Operation::move,
         {{"a.txt", "new"}, {"b.txt", "old"}},
         "a.txt",
         "b.txt",
         ok,
         {{"b.txt", "new"}}},
        {"copy over a file",
         Operation::copy,
         {{"a.txt", "new"}, {"b.txt", "old"}},
         "a.txt",
         "b.txt",
         ok,
         {{"a.txt", "new"}, {"b.txt", "new"}}},
        {"move over a folder is refused",
         Operation::move,
         {{"a.txt", "A"}, {"d/keep.txt", "K"}},
         "a.txt",
         "d",
         refused("Destination is a folder"),
         {{"a.txt", "A"}, {"d", "<dir>"}, {"d/keep.txt", "K"}}},
        {"copy over a folder is refused",
         Operation::copy,
         {{"a.txt", "A"}, {"d/keep.txt", "K"}},
         "a.txt",
         "d",
         refused("Destination is a folder"),
         {{"a.txt", "A"}, {"d", "<dir>"}, {"d/keep.txt", "K"}}},
        {"move onto itself", Operation::move, {{"a.txt", "A"}}, "a.txt", "a.txt", ok, {{"a.txt", "A"}}},
        {"copy onto itself", Operation::copy, {{"a.txt", "A"}}, "a.txt", "./a.txt", ok, {{"a.txt", "A"}}},
        {"move into itself",
         Operation::move,
         {{"a.txt", "A"}},
         "a.txt",
         "a.txt/inner.txt",
         refused("Destination is inside the source"),
         {{"a.txt", "A"}}},
        {"copy into itself",
         Operation::copy,
         {{"a.txt", "A"}},
         "a.txt",
         "a.txt/x/inner.txt",
         refused("Destination is inside the source"),
         {{"a.txt", "A"}}},
        {"missing source",
         Operation::move,
         {{"b.txt", "B"}},
         "none.txt",
         "b.txt",
         refused("Source file does not exist"),
         {{"b.txt", "B"}}},
        {"source is a folder",
         Operation::copy,
         {{"d/f.txt", "F"}},
         "d",
         "e",
         refused("Source is not a file"),
         {{"d", "<dir>"}, {"d/f.txt", "F"}}},
        {"missing parents are made",
         Operation::copy,
         {{"a.txt", "A"}},
         "a.txt",
         "p/q/r/s.txt",
         ok,
         {{"a.txt", "A"}, {"p", "<dir>"}, {"p/q", "<dir>"}, {"p/q/r", "<dir>"}, {"p/q/r/s.txt", "A"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole table, not once a row, so the sandbox is emptied here.
        // Without it the files of one row would turn up in the expected tree of the next.
        fs::remove_all(root);
        fs::create_directories(root);
        for (auto &[path, content] : c.before) {
            if (content == "<dir>") {
                fs::create_directories(root / path);
            } else {
                writeFile(root / path, content);
            }
        }
        // Joining with the slash operator does not normalise, so the "./a.txt" row really reaches
        // the function with the dot still in its path.
        json reply = call(c.op, (root / c.from).string(), (root / c.to).string());
        EXPECT_EQ(reply, c.reply);
        // This is checked even when the reply was wrong, since EXPECT goes on. It also catches
        // side effects of a refusal, such as parent folders made before the check that refused.
        EXPECT_EQ(tree(root), c.after);
    }
}

// Lenient here means that a value of the wrong type or an empty one is answered like a missing
// one, with a normal failure reply and no exception.
TEST_F(FileCases, ParametersAreReadLeniently)
{
    ferro::FileFunctions::Move move;
    ferro::FileFunctions::Copy copy;
    const json fromRequired = {{"success", false}, {"error", "'from' parameter is required"}};
    const json toRequired = {{"success", false}, {"error", "'to' parameter is required"}};
    EXPECT_EQ(move.execute(json::object()), fromRequired);
    // The number 5 is no string, so it counts as absent. The valid "to" beside it shows that the
    // complaint is about "from".
    EXPECT_EQ(copy.execute({{"from", 5}, {"to", "/tmp/x"}}), fromRequired);
    EXPECT_EQ(move.execute({{"from", "/tmp/x"}, {"to", ""}}), toRequired);
    // With both values empty the reply names "from", which fixes the order of the two checks.
    EXPECT_EQ(copy.execute({{"from", ""}, {"to", ""}}), fromRequired);
    // A NUL would cut the path short at the system call: another path.
    writeFile(root / "a", "A");
    // The length 3 is needed: built from the literal alone, the string would end at its leading
    // NUL and add nothing. As written the path is root/a, a NUL, then /x, and a C call would read
    // it as just root/a.
    EXPECT_EQ(move.execute({{"from", (root / "a").string() + std::string("\0/x", 3)}, {"to", (root / "b").string()}}),
              json({{"success", false}, {"error", "Invalid path"}}));
    // The file root/a exists, so a path cut at the NUL would have found and moved it. That it is
    // still there shows the refusal came before any change.
    EXPECT_TRUE(fs::exists(root / "a"));
}

// A failure of the final step keeps the old destination and the source.
TEST_F(FileCases, FailedFinalStepKeepsTheOldDestination)
{
    // The sandbox is not emptied between the two rounds, so something left behind by the move
    // would also fail the count in the copy round.
    for (Operation op : {Operation::move, Operation::copy}) {
        SCOPED_TRACE(op == Operation::move ? "move" : "copy");
        writeFile(root / "src.txt", "new");
        writeFile(root / "dst.txt", "old");
        // Returning false stands in for a failing last step. By then the earlier steps have run,
        // which is the moment when a careless order of work could already have lost one of the
        // files.
        ferro::FileFunctions::setBeforeReplaceHookForTesting([](const std::string &) { return false; });
        std::string log = captureStdout([&] {
            json reply = call(op, (root / "src.txt").string(), (root / "dst.txt").string());
            EXPECT_EQ(reply["success"], false);
            // Only the presence of an error text is asked for here, since its wording is not fixed
            // for this failure. The log line is checked by its prefix below for the same reason.
            EXPECT_FALSE(reply["error"].get<std::string>().empty());
        });
        // Taken out right after the call, so that the checks below and the next round start
        // without it. TearDown clears it again for the case that this line is not reached.
        ferro::FileFunctions::setBeforeReplaceHookForTesting(nullptr);
        EXPECT_TRUE(contains(log, op == Operation::move ? "Error moving file: " : "Error copying file: ")) << log;
        EXPECT_EQ(readFile(root / "dst.txt"), "old");
        EXPECT_EQ(readFile(root / "src.txt"), "new");
        // No temporary file left beside it.
        EXPECT_EQ(tree(root).size(), 2u);
    }
}

TEST_F(FileCases, CopyKeepsModeAndLogsAsSpecified)
{
    writeFile(root / "run.sh", "#!/bin/sh\n");
    // The mode is set by hand because a new file's mode depends on the umask, while chmod is not
    // masked. 0750 also differs from the usual 0644, so a copy made with default rights would be
    // noticed.
    chmod((root / "run.sh").c_str(), 0750);
    std::string log = captureStdout(
        [&] { call(Operation::copy, (root / "run.sh").string(), (root / "out/run.sh").string()); });
    // The word struct is required here, because the function stat hides the type of the same name.
    struct stat st {};
    ASSERT_EQ(stat((root / "out/run.sh").c_str(), &st), 0);
    // st_mode also holds the file type. For a regular file the value is 0100750, and the mask 0777
    // leaves 0750 to compare.
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    EXPECT_TRUE(contains(log, "Copy requested - from: '" + (root / "run.sh").string() + "', to: '" +
                                  (root / "out/run.sh").string() + "'"))
        << log;
    EXPECT_TRUE(contains(log, "File copied successfully")) << log;
}

TEST(BrowserRules, UrlsAndSchemes)
{
    // The scheme is expected in lower case whatever the input, so HTTP gives "http". The two flags
    // are separate questions: javascript is neither refused for the desktop nor a web scheme.
    struct Row {
        const char *text;
        bool parses;
        const char *scheme;
        bool refusedForDesktop, web;
    };
    // Parsing and having a scheme are not the same: "relative/path" parses with an empty scheme,
    // while an empty text, a blank, a space in the host and an unclosed IPv6 bracket do not parse
    // at all.
    const std::vector<Row> rows = {
        {"https://example.org/a?b=1", true, "https", false, true},
        {"HTTP://Example.org", true, "http", false, true},
        {"mailto:someone@example.org", true, "mailto", false, false},
        {"file:///etc/passwd", true, "file", true, false},
        {"FILE:///etc/passwd", true, "file", true, false},
        {"php://127.0.0.1/secret", true, "php", true, false},
        {"javascript:alert(1)", true, "javascript", false, false},
        {"relative/path", true, "", false, false},
        {"", false, "", false, false},
        {" ", false, "", false, false},
        {"https://exa mple.org", false, "", false, false},
        {"https://[::1", false, "", false, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        auto parsed = ferro::BrowserRules::parseURL(r.text);
        ASSERT_EQ(parsed.has_value(), r.parses);
        // Rows that do not parse carry fillers in their last three columns, so those are compared
        // just for a parsed URL.
        if (parsed) {
            EXPECT_EQ(parsed->scheme, r.scheme);
            EXPECT_EQ(ferro::BrowserRules::isRefusedForDesktop(parsed->scheme), r.refusedForDesktop);
            EXPECT_EQ(ferro::BrowserRules::isWebScheme(parsed->scheme), r.web);
        }
    }
    // The PHP-facing errors.
    auto error = [](const json &p) {
        // readURL reports bad input by throwing. The lambda turns either outcome into text, so a
        // call that fails to throw shows as "<no error>" in the mismatch.
        try {
            ferro::BrowserFunctions::readURL(p);
        } catch (const ferro::BridgeError &e) {
            return e.message();
        }
        return std::string("<no error>");
    };
    EXPECT_EQ(error(json::object()), "Invalid parameters: url is required");
    EXPECT_EQ(error({{"url", 5}}), "Invalid parameters: url is required");
    // An empty string counts as given but malformed, so its message differs from the one for a
    // missing or non-text url.
    EXPECT_EQ(error({{"url", ""}}), "Invalid parameters: Invalid URL format");
    EXPECT_EQ(ferro::BrowserFunctions::readURL({{"url", "https://a.example/"}}), "https://a.example/");
}

TEST(BrowserRules, CallbackSchemeFromEnv)
{
    struct Row {
        const char *name;
        // No value means that there is no .env file, which is logged differently from a file that
        // lacks the key, though both end in the default.
        std::optional<std::string> env;
        const char *scheme;
        const char *logged; // a line that must be among the log lines
    };
    // The key must match as a whole, so neither OLD_FERROVANE_DEEPLINK_SCHEME nor
    // FERROVANE_DEEPLINK_SCHEME_X supplies a value. Names are compared without regard to case, but
    // the log quotes the value as written: PHP is refused and logged as 'PHP', while MyApp is
    // accepted as myapp.
    const std::vector<Row> rows = {
        {"no file", std::nullopt, "ferro", "No .env file found, using default deeplink scheme"},
        {"no key", "APP_NAME=x\n", "ferro", "No FERROVANE_DEEPLINK_SCHEME found, using default: ferro"},
        {"double quotes and blanks", "A=1\nFERROVANE_DEEPLINK_SCHEME = \"myapp\"\n", "myapp",
         "Found deeplink scheme in .env: myapp"},
        {"single quotes", "FERROVANE_DEEPLINK_SCHEME='myapp'\r\nB=2", "myapp", "Found deeplink scheme in .env: myapp"},
        {"only quotes", "FERROVANE_DEEPLINK_SCHEME=\"\"\n", "ferro",
         "No FERROVANE_DEEPLINK_SCHEME found, using default: ferro"},
        {"commented line", "# FERROVANE_DEEPLINK_SCHEME=evil\nFERROVANE_DEEPLINK_SCHEME=good\n", "good", nullptr},
        {"commented only", "#FERROVANE_DEEPLINK_SCHEME=evil\n", "ferro",
         "No FERROVANE_DEEPLINK_SCHEME found, using default: ferro"},
        {"longer key",
         "OLD_FERROVANE_DEEPLINK_SCHEME=old\nFERROVANE_DEEPLINK_SCHEME_X=x\nFERROVANE_DEEPLINK_SCHEME=mine\n", "mine",
         nullptr},
        {"export and inline comment", "export FERROVANE_DEEPLINK_SCHEME=myapp # the app's scheme\n", "myapp", nullptr},
        {"first of two wins", "FERROVANE_DEEPLINK_SCHEME=one\nFERROVANE_DEEPLINK_SCHEME=two\n", "one", nullptr},
        {"upper case is lowered", "FERROVANE_DEEPLINK_SCHEME=MyApp\n", "myapp", nullptr},
        {"reserved https", "FERROVANE_DEEPLINK_SCHEME=https\n", "ferro",
         "Deeplink scheme 'https' cannot end a sign-in, using default: ferro"},
        {"companion scheme", "FERROVANE_DEEPLINK_SCHEME=lark\n", "ferro",
         "Deeplink scheme 'lark' cannot end a sign-in, using default: ferro"},
        {"php", "FERROVANE_DEEPLINK_SCHEME=PHP\n", "ferro",
         "Deeplink scheme 'PHP' cannot end a sign-in, using default: ferro"},
        {"file", "FERROVANE_DEEPLINK_SCHEME=file\n", "ferro", nullptr},
        {"not bare", "FERROVANE_DEEPLINK_SCHEME=myapp://cb\n", "ferro",
         "Deeplink scheme 'myapp://cb' cannot end a sign-in, using default: ferro"},
        {"starts with a digit", "FERROVANE_DEEPLINK_SCHEME=1app\n", "ferro", nullptr},
        {"dotted scheme", "FERROVANE_DEEPLINK_SCHEME=com.example.app\n", "com.example.app", nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> lines;
        std::string scheme = ferro::BrowserRules::callbackSchemeFromEnv(
            r.env, [&](const std::string &l) { lines.push_back(l); });
        EXPECT_EQ(scheme, r.scheme);
        if (r.logged) {
            // The whole line must match, yet other lines may stand around it. Rows with a null
            // logged leave the log unchecked and test the result alone.
            EXPECT_NE(std::find(lines.begin(), lines.end(), r.logged), lines.end()) << ::testing::PrintToString(lines);
        }
    }
}

} // namespace
