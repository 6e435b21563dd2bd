/*
 * Header lookup, plain-text answers and the responder's shared state. Every answer, the dropped
 * one included, goes through Shared::finish, which adds the CORS headers when the request carried
 * an Origin. The done flag makes the first respond the only answer that reaches the sink.
 */
#include "shell/loop/ipc.h"

#include <atomic>

#include "support/ascii.h"

namespace tc {

const std::string* find_header(const HeaderList& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        // Linear scan in list order: with duplicate names the first one's value is returned, and
        // nullptr when none matches.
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

struct IpcResponder::Shared {
    std::atomic<bool> done{false};
    std::unique_ptr<IpcResponseSink> sink;
    std::optional<std::string> cors_origin;

    void finish(IpcResponse response) {
        if (!sink) return;
        if (cors_origin) {
            // The origin is echoed as sent, and the result header is exposed so the page's script
            // can read Shell-Response.
            response.headers.emplace_back("Access-Control-Allow-Origin", *cors_origin);
            response.headers.emplace_back("Access-Control-Expose-Headers",
                                          std::string(kResultHeaderName));
        }
        sink->finish(std::move(response));
    }

    ~Shared() {
        // No copy remains here, so only the flag decides; a respond that already ran leaves
        // nothing to send.
        if (!done.exchange(true))
            finish(plain_text_response(kDroppedStatus, "request dropped without an answer"));
    }
};

IpcResponder::IpcResponder(std::unique_ptr<IpcResponseSink> sink,
                           std::optional<std::string> cors_origin)
    : m_shared(std::make_shared<Shared>()) {
    m_shared->sink = std::move(sink);
    m_shared->cors_origin = std::move(cors_origin);
}

bool IpcResponder::respond(IpcResponse response) const {
    // The flag is claimed before finish runs, so two threads calling at once send one answer.
    if (m_shared->done.exchange(true)) return false;
    m_shared->finish(std::move(response));
    return true;
}

}  // namespace tc
