// A php -S development server of our own PHP build on a free loopback port,
// stopped when the object goes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "loopback.h"

namespace serve_test {

class DevServer {
public:
    // 'args' follow "php -n -S 127.0.0.1:PORT"; 'env' entries are NAME=VALUE.
    DevServer(const std::vector<std::string> &args, const std::vector<std::string> &env = {});
    ~DevServer();
    bool ready() const { return ready_; }
    std::string port() const { return std::to_string(port_); }
    void pause(); // stops answering (SIGSTOP)
    void resume();
    void kill();

private:
    pid_t pid_ = -1;
    int port_ = 0;
    bool ready_ = false;
};

using ferro::test::freePort;

} // namespace serve_test
