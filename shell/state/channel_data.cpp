#include "shell/state/channel_data.h"

#include <random>

namespace tc {

ChannelDataIpcQueue::ChannelDataIpcQueue() : m_shared(std::make_shared<Shared>()) {
    // Ids start at a random point so a page cannot guess another call's payload id
    // from its own.
    m_shared->next_id = std::random_device{}();
}

std::uint32_t ChannelDataIpcQueue::park(InvokeBody payload) {
    std::lock_guard guard(m_shared->lock);
    std::uint32_t id;
    do {
        id = m_shared->next_id++;
    } while (m_shared->payloads.count(id) != 0);
    m_shared->payloads.emplace(id, std::move(payload));
    return id;
}

std::optional<InvokeBody> ChannelDataIpcQueue::take(std::uint32_t id) {
    std::lock_guard guard(m_shared->lock);
    auto it = m_shared->payloads.find(id);
    if (it == m_shared->payloads.end()) return std::nullopt;
    InvokeBody body = std::move(it->second);
    m_shared->payloads.erase(it);
    return body;
}

std::size_t ChannelDataIpcQueue::size() const {
    std::lock_guard guard(m_shared->lock);
    return m_shared->payloads.size();
}

}  // namespace tc
