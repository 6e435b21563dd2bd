/*
 * A small HTTP/1.1 server for tests on a 127.x address. The constructor binds a port the kernel
 * picks, and start_listening, called then or later, starts one thread that accepts connections one
 * at a time and answers each from shared tables. A request is matched in this order: a stream,
 * which gets its own thread and stays open while its Chunks callback yields data; a POST to
 * /report, which is recorded and wakes wait_for_reports; a fixed page by exact path; then the
 * first route whose prefix matches. One mutex guards the tables, reports and request log. The
 * destructor raises the stop flag, wakes the accept loop through a pipe, and joins every thread.
 */
#include "tests/gui/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace tc::testing {

namespace {

// ASCII-only lowercasing of header names, so "Content-Length" is later found as "content-length".
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return text;
}

// Any status other than the three listed gets "Status", so 500 goes out as "HTTP/1.1 500 Status".
const char* reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

// Loops because write may take only part of the data; on an error or a zero write it stops quietly
// and the reply is cut short.
void write_all(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

LoopbackServer::LoopbackServer(const std::string& host, bool listening) : m_address(host) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    if (::inet_pton(AF_INET, m_address.c_str(), &address.sin_addr) != 1 ||
        (ntohl(address.sin_addr.s_addr) >> 24) != 127 ||
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot listen on " + m_address);
    }
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // The wake pipe is the only thing that ends run's poll, which otherwise waits with no timeout.
    if (::pipe2(m_wake, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (listening) start_listening();
}

// A bound socket that does not listen answers connections with a reset: "refused".
void LoopbackServer::start_listening() {
    // A joinable thread means listening has already started, so a second call does nothing.
    if (m_thread.joinable()) return;
    if (::listen(m_listener, 16) != 0) throw std::runtime_error("cannot listen on " + m_address);
    m_thread = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
    // The flag is set before the wake byte so that stream senders also see it and stop between
    // chunks and retries.
    m_stopping = true;
    (void)::write(m_wake[1], "x", 1);
    if (m_thread.joinable()) m_thread.join();
    for (auto& thread : m_stream_threads) thread.join();
    ::close(m_listener);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

// A later call for the same path replaces the earlier reply.
void LoopbackServer::serve(const std::string& path, HttpReply reply) {
    std::lock_guard guard(m_mutex);
    m_pages[path] = std::move(reply);
}

// Routes are tried in the order added, so an earlier prefix shadows a later, longer one.
void LoopbackServer::route(const std::string& prefix, Handler handler) {
    std::lock_guard guard(m_mutex);
    m_routes.emplace_back(prefix, std::move(handler));
}

void LoopbackServer::stream(const std::string& path, HttpReply head, Chunks next) {
    std::lock_guard guard(m_mutex);
    m_streams[path] = {std::move(head), std::move(next)};
}

std::size_t LoopbackServer::open_streams() {
    std::lock_guard guard(m_mutex);
    return m_open_streams;
}

// Runs on its own thread and owns the duplicated descriptor. It sends the head once, then each
// chunk until next() returns nothing, a send fails, or the server stops.
void LoopbackServer::send_stream(int connection, std::string head, Chunks next) {
    // A peer that stops reading must not hold the server's end: sends wait a little at a time.
    const timeval wait{0, 200 * 1000};
    ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    auto send_all = [&](const std::string& data) {
        for (size_t done = 0; done < data.size();) {
            // MSG_NOSIGNAL: a peer that went is the end of the stream, not of the test.
            ssize_t n = ::send(connection, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            // The 200 ms send timeout shows up here as EAGAIN and is retried. A stalled peer is
            // therefore held only until the destructor sets m_stopping.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) && !m_stopping)
                continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    };
    if (send_all(head)) {
        while (!m_stopping) {
            std::optional<std::string> chunk = next();
            if (!chunk || !send_all(*chunk)) break;
        }
    }
    ::close(connection);
    // The count drops under the mutex only after the socket is closed, so open_streams reports
    // connections that are really gone.
    std::lock_guard guard(m_mutex);
    --m_open_streams;
}

std::vector<std::string> LoopbackServer::reports() {
    std::lock_guard guard(m_mutex);
    return m_reports;
}

std::vector<std::string> LoopbackServer::requested_paths() {
    std::lock_guard guard(m_mutex);
    return m_paths;
}

// Returns true once count reports exist and false on timeout. Only a POST to /report in handle
// notifies m_changed.
bool LoopbackServer::wait_for_reports(std::size_t count, int timeout_ms) {
    std::unique_lock guard(m_mutex);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                              [&] { return m_reports.size() >= count; });
}

void LoopbackServer::run() {
    for (;;) {
        pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // A failed poll, such as one interrupted by a signal, is simply retried.
        if (::poll(fds, 2, -1) < 0) continue;
        // Any event on the wake pipe ends the loop, even if a connection is still waiting.
        if (fds[1].revents != 0) return;
        if (fds[0].revents & POLLIN) {
            int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                handle(connection);
                ::close(connection);
            }
        }
    }
}

// Gives up without replying if no header end arrives. read_more fails after 5 s of silence or when
// the peer closes.
void LoopbackServer::handle(int connection) {
    std::string data;
    char buffer[8192];
    size_t header_end = std::string::npos;
    // Reads with a short poll so a half-open connection cannot hold the server.
    auto read_more = [&]() {
        pollfd fd{connection, POLLIN, 0};
        if (::poll(&fd, 1, 5000) <= 0) return false;
        ssize_t n = ::read(connection, buffer, sizeof buffer);
        if (n <= 0) return false;
        data.append(buffer, static_cast<size_t>(n));
        return true;
    };
    while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
        if (!read_more()) return;
    }
    HttpRequest request;
    std::string head = data.substr(0, header_end);
    size_t line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    // For "GET /a HTTP/1.1", sp1 is 3 and sp2 is 6, so the method is "GET" and the path is "/a".
    size_t sp1 = first.find(' ');
    size_t sp2 = first.find(' ', sp1 + 1);
    request.method = first.substr(0, sp1);
    request.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t at = line_end == std::string::npos ? head.size() : line_end + 2;
    while (at < head.size()) {
        size_t end = head.find("\r\n", at);
        if (end == std::string::npos) end = head.size();
        std::string line = head.substr(at, end - at);
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value[0] == ' ') value.erase(0, 1);
            // A repeated header keeps only its last value.
            request.headers[lower(line.substr(0, colon))] = value;
        }
        at = end + 2;
    }
    size_t length = 0;
    if (auto it = request.headers.find("content-length"); it != request.headers.end()) {
        length = std::stoul(it->second);
    }
    // The body starts after the four-byte blank line. If the peer stalls, it stays shorter than
    // Content-Length and is used as it is.
    request.body = data.substr(header_end + 4);
    while (request.body.size() < length) {
        size_t before = data.size();
        if (!read_more()) break;
        // Appends only the bytes read by this call, starting at the old size of data.
        request.body.append(data, before, std::string::npos);
    }

    HttpReply reply;
    reply.status = 404;
    reply.body = "not found";
    {
        std::unique_lock guard(m_mutex);
        // Every request's path is logged, including streamed, reported and unknown ones.
        m_paths.push_back(request.path);
        if (auto stream = m_streams.find(request.path); stream != m_streams.end()) {
            const HttpReply& head = stream->second.first;
            std::string out = "HTTP/1.1 " + std::to_string(head.status) + " " +
                              reason(head.status) + "\r\nContent-Type: " + head.content_type +
                              "\r\nCache-Control: no-store\r\nConnection: close\r\n";
            for (const auto& [name, value] : head.headers) out += name + ": " + value + "\r\n";
            ++m_open_streams;
            // The descriptor is duplicated because run closes the original as soon as handle
            // returns.
            m_stream_threads.emplace_back(&LoopbackServer::send_stream, this,
                                          ::fcntl(connection, F_DUPFD_CLOEXEC, 0), out + "\r\n",
                                          stream->second.second);
            return;
        }
        // This check comes before the page lookup, so a page served at /report is never returned
        // to a POST.
        if (request.method == "POST" && request.path == "/report") {
            m_reports.push_back(request.body);
            m_changed.notify_all();
            reply = HttpReply{204, "text/plain", {}, ""};
        } else if (auto page = m_pages.find(request.path); page != m_pages.end()) {
            reply = page->second;
        } else {
            for (const auto& [prefix, handler] : m_routes) {
                if (request.path.rfind(prefix, 0) == 0) {
                    // The handler runs without the mutex, so it can call serve or reports without
                    // deadlocking.
                    guard.unlock();
                    reply = handler(request);
                    break;
                }
            }
        }
    }
    std::string out =
        "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    out += "Content-Type: " + reply.content_type + "\r\n";
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    // Connection: close together with Content-Length matches run closing the socket after each
    // reply.
    out += "Cache-Control: no-store\r\nConnection: close\r\n";
    for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
    out += "\r\n" + reply.body;
    write_all(connection, out);
}

}  // namespace tc::testing
