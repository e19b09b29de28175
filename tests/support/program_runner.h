// Running programs from tests: a shell command, or a function in a forked
// child process (a launch of the app, as a launch is a process of its own),
// with what they print and how they ended; the app's program in the
// background with its output in a file; lines looked for in an output.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ferro::test {

struct ProgramRun {
    int exitCode = -1;
    std::string output; // standard output and error together
};

// A shell command; exit code -1 when it did not exit by itself.
inline ProgramRun runShell(const std::string &command)
{
    ProgramRun run;
    FILE *pipe = ::popen(("(" + command + ") 2>&1").c_str(), "r");
    if (!pipe) {
        return run;
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        run.output.append(buffer, n);
    }
    int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// child() in a forked process with its standard output and error in a
// pipe; ends the child with status 0 should child() return. Exit code
// 128 + the signal for a child a signal ended.
template <typename Child>
ProgramRun runInChild(Child child)
{
    int pipeFds[2];
    EXPECT_EQ(::pipe(pipeFds), 0);
    std::fflush(stdout);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        child();
        std::fflush(stdout);
        _exit(0);
    }
    ::close(pipeFds[1]);
    ProgramRun run;
    char buffer[8192];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        run.output.append(buffer, std::size_t(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// 'program' (the app's) on 'bundle' with 'home' as its data folder (empty:
// the data folder the environment gives, as for a user) and the extra
// variables, in the background; both its output streams go to 'log'.
inline pid_t spawnApp(const char *program, const std::filesystem::path &bundle, const std::filesystem::path &home,
                      const std::filesystem::path &log,
                      const std::vector<std::pair<std::string, std::string>> &env = {})
{
    pid_t pid = ::fork();
    if (pid == 0) {
        if (!home.empty()) {
            setenv("FERROVANE_HOME", home.c_str(), 1);
            setenv("FERROVANE_TMP_DIR", (home / "tmp").c_str(), 1);
        }
        for (const auto &[name, value] : env) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        ::execl(program, program, bundle.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    return pid;
}

// Every line of 'expected' appears in 'text', in this order.
inline ::testing::AssertionResult inOrder(const std::string &text, const std::vector<std::string> &expected)
{
    std::size_t at = 0;
    for (const std::string &line : expected) {
        auto found = text.find(line, at);
        if (found == std::string::npos) {
            return ::testing::AssertionFailure() << "missing (in order): \"" << line << "\"\n--- text ---\n" << text;
        }
        at = found + line.size();
    }
    return ::testing::AssertionSuccess();
}

// The table names of the app's database under 'home' (comma-separated, by
// name), read by the PHP command line; its error text when it cannot.
inline std::string appTables(const std::filesystem::path &home)
{
    return runShell(std::string(FERRO_PHP_CLI) +
                    " -n -r '$p = new PDO(\"sqlite:\" . $argv[1]);"
                    " echo implode(\",\", $p->query(\"select name from sqlite_master where type=\\x27table\\x27"
                    " order by name\")->fetchAll(PDO::FETCH_COLUMN));' " +
                    (home / "ApplicationSupport/database/database.sqlite").string())
        .output;
}

} // namespace ferro::test
