// A small HTTP/1.1 server on 127.0.0.1 (or another loopback address) for the GUI tests: it serves
// the pages the real program loads and collects what those pages report back with POST. One thread,
// one connection at a time, Connection: close; a streamed answer goes on a thread of its own until
// the peer closes. Test code only.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tc::testing {

struct HttpRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

struct HttpReply {
    int status = 200;
    std::string content_type = "text/html; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

class LoopbackServer {
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;

    // `address`: another loopback address serves as a second site (another origin). Without
    // `listening`, the port is taken but refuses connections until `start_listening`.
    explicit LoopbackServer(const std::string& address = "127.0.0.1", bool listening = true);
    ~LoopbackServer();

    std::uint16_t port() const { return m_port; }
    void start_listening();
    std::string origin() const { return "http://" + m_address + ":" + std::to_string(m_port); }

    // A fixed page at `path`.
    void serve(const std::string& path, HttpReply reply);
    // Any request whose path starts with `prefix`.
    void route(const std::string& prefix, Handler handler);
    // `head` (its body unused) at `path`, then the chunks `next` gives, without a length, until
    // it gives none or the peer closes the connection. `next` runs on the stream's thread.
    using Chunks = std::function<std::optional<std::string>()>;
    void stream(const std::string& path, HttpReply head, Chunks next);
    // Streams whose peer is still reading.
    std::size_t open_streams();

    // POST bodies sent to /report, in arrival order.
    std::vector<std::string> reports();
    // Waits until at least `count` reports arrived; false on time-out.
    bool wait_for_reports(std::size_t count, int timeout_ms);
    // Paths of every request seen.
    std::vector<std::string> requested_paths();

private:
    void run();
    void handle(int connection);
    void send_stream(int connection, std::string head, Chunks next);

    std::string m_address;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::uint16_t m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, HttpReply> m_pages;
    std::vector<std::pair<std::string, Handler>> m_routes;
    std::map<std::string, std::pair<HttpReply, Chunks>> m_streams;
    std::vector<std::thread> m_stream_threads;
    std::size_t m_open_streams = 0;
    std::atomic<bool> m_stopping = false;
    std::vector<std::string> m_reports;
    std::vector<std::string> m_paths;
};

}  // namespace tc::testing
