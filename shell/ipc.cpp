/*
 * Answers one request through shared state: copies of IpcResponder share one done flag, the first
 * respond to claim it reaches the sink, and the destructor of the last copy finishes an unanswered
 * request with kDroppedStatus.
 */
#include "shell/ipc.h"

#include <atomic>

namespace tc {

struct IpcResponder::Shared {
    std::atomic<bool> done{false};
    std::unique_ptr<IpcResponseSink> sink;

    ~Shared() {
        // The dropped answer is sent only if no respond claimed the flag and a sink exists.
        if (!done.exchange(true) && sink) {
            IpcResponse dropped;
            dropped.status = kDroppedStatus;
            dropped.content_type = "text/plain";
            const std::string text = "request dropped without an answer";
            dropped.body.assign(text.begin(), text.end());
            sink->finish(std::move(dropped));
        }
    }
};

IpcResponder::IpcResponder(std::unique_ptr<IpcResponseSink> sink)
    : m_shared(std::make_shared<Shared>()) {
    m_shared->sink = std::move(sink);
}

bool IpcResponder::respond(IpcResponse response) const {
    if (m_shared->done.exchange(true)) return false;
    // A null sink still counts as answered, so later calls return false.
    if (m_shared->sink) m_shared->sink->finish(std::move(response));
    return true;
}

bool IpcResponder::answered() const { return m_shared->done.load(); }

}  // namespace tc
