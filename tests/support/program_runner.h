// Running programs from tests: a shell command, or a function in a forked
// child process (a launch of the app, as a launch is a process of its own),
// with what they print and how they ended.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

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
