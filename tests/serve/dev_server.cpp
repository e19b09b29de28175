/*
 * Starts PHP's built-in server as a child process and controls it through signals. The constructor
 * picks a port, forks, and polls that port from the parent until a connection succeeds, which sets
 * the ready flag. The destructor stops the child through kill().
 */
#include "dev_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace serve_test {

namespace {

bool accepts(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

} // namespace

DevServer::DevServer(const std::vector<std::string> &args, const std::vector<std::string> &env)
{
    port_ = freePort();
    std::vector<std::string> argv = {FERRO_PHP_CLI, "-n", "-S", "127.0.0.1:" + std::to_string(port_)};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ == 0) {
        for (const std::string &e : env) {
            putenv(const_cast<char *>(e.c_str()));
        }
        std::vector<char *> raw;
        for (std::string &a : argv) {
            raw.push_back(a.data());
        }
        raw.push_back(nullptr);
        int devnull = ::open("/dev/null", 1);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execv(raw[0], raw.data());
        _exit(127);
    }
    // Waits at most about 200 x 25 ms = 5 seconds. After that ready() stays false and nothing is
    // thrown.
    for (int i = 0; i < 200 && !ready_; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        ready_ = accepts(port_);
    }
}

DevServer::~DevServer() { kill(); }

void DevServer::pause() { ::kill(pid_, SIGSTOP); }
void DevServer::resume() { ::kill(pid_, SIGCONT); }

void DevServer::kill()
{
    // A paused child is continued first, as it can't act on SIGTERM while stopped. Clearing the id
    // after the wait makes a second call harmless.
    if (pid_ > 0) {
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

} // namespace serve_test
