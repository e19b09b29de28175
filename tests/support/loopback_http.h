// A loopback HTTP server for tests, on a port the OS picks, serving fixed
// files by path, plus two hostile answers: "/hang" sends headers and a
// little of the body, then nothing, until the client goes; "/endless"
// sends body bytes without a length for as long as the client reads.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ferro::test {

// Accepts connections on one thread and gives each its own thread, which reads a single request,
// counts its path, answers and closes the socket. The constructor binds and listens before it
// starts accepting, so url() names a live port as soon as the object exists. Idle waits poll in 50
// ms slices and look at stop_ in between; the destructor sets it and joins the threads. The path
// counts are guarded by a mutex, while the stop flag and the count of abandoned hangs are atomic.
class LoopbackHttpServer {
public:
    explicit LoopbackHttpServer(std::map<std::string, std::string> files) : files_(std::move(files))
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        listen(fd_, 16);
        // Started last, once the members are initialised and the socket listens; a client that
        // connects before the first accept waits in the backlog.
        accept_ = std::thread([this] { acceptLoop(); });
    }
    ~LoopbackHttpServer()
    {
        stop_ = true;
        // The accept thread is joined first: it alone appends to clients_, so afterwards the
        // vector can be walked without a lock.
        accept_.join();
        for (std::thread &t : clients_) {
            t.join();
        }
        close(fd_);
    }
    std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Clients of "/hang" that went away while it held them.
    int hangsLeft() const { return hangsLeft_; }
    int requests(const std::string &path)
    {
        std::lock_guard lock(mutex_);
        // A path not requested yet is inserted with 0, so this method cannot be const.
        return counts_[path];
    }

private:
    void acceptLoop()
    {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) {
                continue;
            }
            const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                clients_.emplace_back([this, client] { serve(client); });
            }
        }
    }

    bool sendAll(int client, const std::string &bytes)
    {
        std::size_t at = 0;
        while (at < bytes.size()) {
            // send may take only part of the bytes, so the loop resumes at 'at'. Without
            // MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE, which by
            // default ends the process.
            const ssize_t n = send(client, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            at += std::size_t(n);
        }
        return true;
    }

    // Waits until the peer closes or the server stops; true when the peer closed.
    bool holdUntilClosed(int client)
    {
        while (!stop_) {
            pollfd p{client, POLLIN | POLLRDHUP, 0};
            if (poll(&p, 1, 50) > 0) {
                char b[256];
                // Bytes that still arrive are dropped; only end of stream or an error counts as
                // closed.
                if (recv(client, b, sizeof b, 0) <= 0) {
                    return true;
                }
            }
        }
        return false;
    }

    void serve(int client)
    {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                close(client);
                return;
            }
            request.append(buffer, std::size_t(n));
        }
        // For "GET /a.png HTTP/1.1" start is 4 and the next space is at 10, so the path is the 6
        // characters between.
        const std::size_t start = request.find(' ') + 1;
        const std::string path = request.substr(start, request.find(' ', start) - start);
        {
            std::lock_guard lock(mutex_);
            // Counted before the answer goes out, so a client that has its response already finds
            // itself in requests().
            ++counts_[path];
        }
        if (path == "/hang") {
            sendAll(client, "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 1000000\r\n\r\n"
                            "\x89PNG\r\n\x1a\n");
            if (holdUntilClosed(client)) {
                ++hangsLeft_;
            }
        } else if (path == "/endless") {
            sendAll(client, "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n");
            const std::string block(64 * 1024, 'x');
            while (!stop_ && sendAll(client, block)) {
            }
        } else if (auto it = files_.find(path); it != files_.end()) {
            sendAll(client, "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                std::to_string(it->second.size()) + "\r\nConnection: close\r\n\r\n" + it->second);
            // The socket stays open after the last byte, so the client must take Content-Length as
            // the end of the body.
            holdUntilClosed(client);
        } else {
            sendAll(client, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        }
        close(client);
    }

    std::map<std::string, std::string> files_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> hangsLeft_{0};
    std::thread accept_;
    std::vector<std::thread> clients_;
    std::mutex mutex_;
    std::map<std::string, int> counts_;
};

} // namespace ferro::test
