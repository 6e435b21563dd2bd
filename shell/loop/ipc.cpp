#include "shell/loop/ipc.h"

#include <atomic>

#include "support/ascii.h"

namespace tc {

const std::string* find_header(const HeaderList& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (equal_ignoring_ascii_case(key, name)) return &value;
    }
    return nullptr;
}

IpcResponse plain_text_response(std::uint16_t status, std::string_view text) {
    IpcResponse response;
    response.status = status;
    response.content_type = "text/plain";
    response.body.assign(text.begin(), text.end());
    return response;
}

void add_cors_headers(IpcResponse& response, const std::string& origin) {
    response.headers.emplace_back("Access-Control-Allow-Origin", origin);
    response.headers.emplace_back("Access-Control-Expose-Headers", std::string(kResultHeaderName));
}

bool has_cors_headers(const IpcResponse& response) {
    return find_header(response.headers, "Access-Control-Allow-Origin") != nullptr;
}

struct IpcResponder::Shared {
    std::atomic<bool> done{false};
    std::unique_ptr<IpcResponseSink> sink;

    ~Shared() {
        if (!done.exchange(true) && sink) {
            sink->finish(plain_text_response(kDroppedStatus, "request dropped without an answer"));
        }
    }
};

IpcResponder::IpcResponder(std::unique_ptr<IpcResponseSink> sink)
    : m_shared(std::make_shared<Shared>()) {
    m_shared->sink = std::move(sink);
}

bool IpcResponder::respond(IpcResponse response) const {
    if (m_shared->done.exchange(true)) return false;
    if (m_shared->sink) m_shared->sink->finish(std::move(response));
    return true;
}

bool IpcResponder::answered() const { return m_shared->done.load(); }

}  // namespace tc
