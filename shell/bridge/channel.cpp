#include "shell/bridge/channel.h"

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>

#include "shell/state/channel_data.h"
#include "support/url.h"

namespace tc {

// Messages wait here until the main thread hands them to the page. One delivery is queued
// or in the page at a time: whatever arrives meanwhile rides along with the next one, so a
// stream of small messages (download progress) costs the page a few scripts, not one each.
struct PageChannel::Outbox {
    RuntimeContext runtime;
    std::shared_ptr<ChannelDataIpcQueue> parked;  // null before the shell stored it
    ChannelOwner owner;
    // The web view of the owning document; what is sent after that document went is dropped.
    std::weak_ptr<Webview> webview;
    // "scheme://host[:port]" of the owning document, as the page's own `location` tells it.
    std::string page_address;
    std::string webview_label;
    CallbackId id = 0;

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> pending;  // entries as script literals, in send order
    bool delivery_queued = false;
    bool owner_gone = false;    // once gone, never back: document ids are not reused
    std::uint64_t sent = 0;     // entries enqueued
    std::uint64_t settled = 0;  // entries the page has run, or that were dropped
};

namespace {

using Outbox = PageChannel::Outbox;

// Entry forms understood by the page script: [0, value] is the message itself; [1, id] is
// a payload parked under `id`, to be fetched with the channel-fetch command.
std::string inline_entry(const std::string& literal) { return "[0," + literal + "]"; }
std::string parked_entry(const ChannelPayloadId& payload_id) {
    return "[1," + json_script_literal(JsonValue(payload_id)) + "]";
}

// Whether the document that passed the channel is still the one in its web view. A channel
// belongs to that document, like its answers and listeners: the next document, whoever
// serves it, hears nothing meant for the last one.
bool owner_current(Outbox& outbox) {
    {
        std::lock_guard guard(outbox.lock);
        if (outbox.owner_gone) return false;
    }
    auto view = outbox.webview.lock();
    if (view && view->document().id == outbox.owner.document) return true;
    std::lock_guard guard(outbox.lock);
    outbox.owner_gone = true;
    outbox.settled += outbox.pending.size();
    outbox.pending.clear();
    outbox.changed.notify_all();
    return false;
}

// The one place that parks channel payloads; the sender has found the owner current.
std::optional<ChannelPayloadId> park(Outbox& outbox, InvokeBody payload) {
    if (!outbox.parked) return std::nullopt;
    return outbox.parked->park(std::move(payload), outbox.owner);
}

// Main thread. One delivery script per channel is in the page at a time: what is sent while
// the page runs it waits and goes with the next one, so a page that is slower than the
// sender gets fewer, larger scripts instead of a growing backlog of small ones.
void deliver(const std::shared_ptr<Outbox>& outbox) {
    // Checked here, on the main thread, right before the script goes to whatever document
    // the web view now shows.
    if (!owner_current(*outbox)) {
        std::lock_guard guard(outbox->lock);
        outbox->delivery_queued = false;
        return;
    }
    std::vector<std::string> entries;
    {
        std::lock_guard guard(outbox->lock);
        entries.swap(outbox->pending);
        if (entries.empty()) {
            outbox->delivery_queued = false;
            return;
        }
    }
    outbox->runtime.evaluate_script_then(
        outbox->webview_label, channel_delivery_script(outbox->id, entries, outbox->page_address),
        [outbox, count = entries.size()] {
            {
                std::lock_guard guard(outbox->lock);
                outbox->settled += count;
                outbox->changed.notify_all();
            }
            deliver(outbox);
        });
}

void enqueue(const std::shared_ptr<Outbox>& outbox, std::string entry) {
    {
        std::lock_guard guard(outbox->lock);
        ++outbox->sent;
        if (outbox->owner_gone) {
            ++outbox->settled;
            outbox->changed.notify_all();
            return;
        }
        outbox->pending.push_back(std::move(entry));
        if (outbox->delivery_queued) return;
        // Claimed here, sent below: what arrives meanwhile rides along with this delivery.
        outbox->delivery_queued = true;
    }
    // Always through the loop's queue, also from the main thread, so that deliveries keep
    // the order of the sends whatever thread they come from. Sent after the lock: the queue
    // wakes the loop, which is the loop's code.
    if (outbox->runtime.proxy.send(LoopTask([outbox] { deliver(outbox); }))) return;
    // The loop is gone, and the page with it.
    std::lock_guard guard(outbox->lock);
    outbox->delivery_queued = false;
    outbox->settled += outbox->pending.size();
    outbox->pending.clear();
    outbox->changed.notify_all();
}

}  // namespace

PageChannel::PageChannel(const GroupHandle& app, ChannelOwner owner, CallbackId id_)
    : webview_label(owner.webview_label), id(id_), m_outbox(std::make_shared<Outbox>()) {
    m_outbox->runtime = app.runtime();
    m_outbox->parked = app.try_state<ChannelDataIpcQueue>();
    std::shared_ptr<Webview> view = app.find_webview(WebviewLabel{owner.webview_label});
    m_outbox->webview = view;
    if (view) {
        CommittedDocument document = view->document();
        if (document.id == owner.document && document.url) {
            if (auto address = parse_url(*document.url); address.ok() && !address->host().empty()) {
                m_outbox->page_address = address->scheme() + "://" + address->host();
            }
        }
    }
    m_outbox->owner = std::move(owner);
    m_outbox->webview_label = webview_label;
    m_outbox->id = id;
}

void PageChannel::send(JsonValue message) const {
    if (!m_outbox || !owner_current(*m_outbox)) return;
    std::string literal = json_script_literal(message);
    if (literal.size() <= kChannelInlineLimit) {
        enqueue(m_outbox, inline_entry(literal));
        return;
    }
    if (auto payload_id = park(*m_outbox, std::move(message)))
        enqueue(m_outbox, parked_entry(*payload_id));
}

void PageChannel::send(std::vector<std::uint8_t> message) const {
    if (!m_outbox || !owner_current(*m_outbox)) return;
    // Bytes go as bytes: the page fetches them as an ArrayBuffer.
    if (auto payload_id = park(*m_outbox, std::move(message)))
        enqueue(m_outbox, parked_entry(*payload_id));
}

bool PageChannel::flush(std::chrono::milliseconds patience) const {
    if (!m_outbox) return true;
    if (m_outbox->runtime.on_main_thread()) return false;  // the deliveries need this thread
    std::unique_lock guard(m_outbox->lock);
    const std::uint64_t target = m_outbox->sent;
    return m_outbox->changed.wait_for(guard, patience, [&] { return m_outbox->settled >= target; });
}

std::string channel_delivery_script(CallbackId id, const std::vector<std::string>& entries,
                                    std::string_view page_address) {
    std::string list;
    for (const std::string& entry : entries) {
        if (!list.empty()) list.push_back(',');
        list += entry;
    }
    // The native side drops deliveries for a document that is gone, but the engine may have
    // committed the next one before the shell hears of it: the script itself goes on only in
    // a page at the owner's address, read from `location`, which no page can redefine.
    return fmt::format(
        "location.protocol + '//' + location.host === {} && "
        "window.__SHELL_INTERNALS__ && window.__SHELL_INTERNALS__.channelMessages && "
        "window.__SHELL_INTERNALS__.channelMessages({}, [{}]);",
        json_script_literal(JsonValue(std::string(page_address))), id, list);
}

}  // namespace tc
