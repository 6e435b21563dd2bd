// The records of what the shell made: a `Window` and a `Webview` with their resource tables and
// the document committed in a web view, and the labels they are looked up by. Shared by the
// manager's tables and the command bodies' handle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "runtime/sync.h"
#include "shell/state/resource_table.h"

namespace tc {

// A window the shell made. Its label never changes.
class Window {
public:
    explicit Window(std::string label) : m_label(std::move(label)) {}
    const std::string& label() const { return m_label; }
    const SharedResourceTable& resources() const { return m_resources; }

private:
    const std::string m_label;
    // Only cleared at exit: what pages make lives in their web view's table.
    SharedResourceTable m_resources = make_resource_table();
};

// The document committed in a web view's top frame. `id` is new with every commit (unique
// in the process; 0 before the first); page-bound state (listeners, pending callbacks, parked
// channel payloads) is tied to it. `url` is the address the document was committed at,
// absent until the first commit: while it is absent no page call passes.
struct CommittedDocument {
    std::uint64_t id = 0;
    std::optional<std::string> url;
};

// A web view the shell made, inside the window `window_label()`; neither label changes.
class Webview {
public:
    Webview(std::string label, std::string window_label)
        : m_label(std::move(label)), m_window_label(std::move(window_label)) {}
    const std::string& label() const { return m_label; }
    const std::string& window_label() const { return m_window_label; }
    const SharedResourceTable& resources() const { return m_resources; }

    CommittedDocument document() { return *unwrap(m_document.lock()); }
    // Records a commit in the top frame; returns the new document.
    CommittedDocument commit_document(std::string url);

private:
    const std::string m_label;
    const std::string m_window_label;
    SharedResourceTable m_resources = make_resource_table();
    Mutex<CommittedDocument> m_document;
};

// Labels as the tables are looked up by: distinct types, so a web view label cannot be
// used to find a window or the other way round.
struct WindowLabel {
    std::string value;
};
struct WebviewLabel {
    std::string value;
};

}  // namespace tc
