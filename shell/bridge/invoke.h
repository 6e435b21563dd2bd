// One page call on its way to a command group, and the one-shot resolver that answers
// it over the transport it came by. Made by the command bridge (shell/bridge/bridge.h) after the
// call passed its checks; command groups read the call and answer through the resolver,
// from any thread. The call's contents are untrusted page input.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/permissions/authority.h"
#include "shell/bridge/invoke_request.h"

namespace tc {

// Answers one call exactly once: the first answer wins, later ones do nothing. When every
// copy is gone unanswered, the call is rejected so no page promise or request is left
// hanging. Thread-safe.
class InvokeResolver {
public:
    // `answer(ok, body)` carries the answer to the page over the call's transport.
    using AnswerFn = std::function<void(bool ok, InvokeBody body)>;

    explicit InvokeResolver(AnswerFn answer);

    bool resolve(InvokeBody body) const;
    // Rejects with a text (what most errors are).
    bool reject(std::string_view message) const {
        return reject_value(JsonValue(std::string(message)));
    }
    bool reject_value(JsonValue error) const;
    // Closes the call without any answer reaching the page (a call that was not ours to
    // make); the transport has been finished by other means.
    void dismiss() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

struct Invoke {
    // The whole command key as the page sent it.
    std::string cmd;
    // For "plugin:<group>|<command>" keys: the group and the command; for other keys the
    // group is empty and the command is the key.
    std::string plugin;
    std::string command;
    CallArguments body;
    HeaderList headers;
    std::string window_label;
    std::string webview_label;
    CallOrigin origin;
    // The grants that let the call through; none for an ungranted key that needs none.
    std::optional<GrantList> grants;
    InvokeResolver resolver;
    // The document committed in the calling web view's top frame when the call arrived
    // (CommittedDocument::id); what the call leaves behind belongs to it.
    std::uint64_t document = 0;
};

// A command key split once: "plugin:<group>|<command>" gives both; any other key gives no
// group and the whole key as the command.
struct CommandKey {
    std::string plugin;
    std::string command;
};
CommandKey split_command_key(std::string_view cmd);

// The JSON arguments of a call; nullptr when the body is bytes.
const JsonDocument* json_arguments(const Invoke& invoke);

// "Command {} not found"; "plugin {} not found".
std::string command_not_found_text(std::string_view cmd);
std::string plugin_not_found_text(std::string_view plugin);

}  // namespace tc
