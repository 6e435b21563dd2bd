// The command bridge: receives every page call from the web view layer (shell/loop/ipc.h),
// decides on the main thread whether it may run (origin, invoke key, permission gate)
// and hands it to its command group. This is the trust boundary between pages and the
// native side: everything that arrives here is untrusted and every call is answered
// (or finished) exactly once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/bridge/invoke.h"
#include "shell/loop/ipc.h"
#include "shell/loop/window_layer.h"
#include "shell/state/app_handle.h"

namespace tc {

class ShellManager;

class CommandBridge : public IpcHandler {
public:
    CommandBridge(std::weak_ptr<ShellManager> manager, RuntimeContext runtime,
                  std::shared_ptr<MainThreadRecord> main_thread);

    std::vector<UserScript> document_start_scripts(const std::string& window_label,
                                                   const std::string& webview_label) override;
    void on_scheme_request(IpcRequest request, IpcResponder responder) override;
    void on_script_message(const ScriptMessage& message) override;
    void on_document_committed(const std::string& webview_label, const std::string& url) override;

private:
    // The checks and the dispatch shared by both transports. A call with a wrong invoke key
    // gets the one standard-error line and `finish_without_result`, never an answer.
    // Only a call that passed the key and the permission gate is completed (`complete`, when
    // given, reads what the transport has not read yet; an error there is the answer) and has
    // its arguments decoded. `document` is the calling web view's committed document, which
    // owns what the call leaves behind.
    void handle_call(const std::shared_ptr<ShellManager>& manager, InvokeRequest request,
                     const std::string& window_label, const std::string& webview_label,
                     CallOrigin origin, std::uint64_t document,
                     const std::function<void()>& finish_without_result, InvokeResolver resolver,
                     const std::function<Status(InvokeRequest&)>& complete);

    // Weak: the manager holds the bridge.
    std::weak_ptr<ShellManager> m_manager;
    RuntimeContext m_runtime;
    std::shared_ptr<MainThreadRecord> m_main_thread;
    // The Origin header texts of Local pages (page_origin.h); the hosted address is fixed
    // before the bridge is installed.
    std::vector<std::string> m_local_origin_texts;
};

// Installs the bridge in the manager; web views made afterwards send their calls to it.
void install_command_bridge(const ShellAppHandle& app);

// The status of a custom-scheme answer to a call whose body is over `kMaxRequestBytes`.
inline constexpr std::uint16_t kTooLargeStatus = 413;

// The answer of a custom-scheme call: status 200 and the result header (the responder adds
// the CORS headers).
IpcResponse scheme_answer(bool ok, InvokeBody body);

// The script that runs the page callback `id` with `body` (transport 2 answers).
std::string run_callback_script(CallbackId id, const InvokeBody& body);

}  // namespace tc
