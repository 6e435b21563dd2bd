#include "shell/groups/builtin_groups.h"

#include "shell/groups/command_table.h"
#include "shell/bridge/page_scripts.h"
#include "support/ascii.h"

#include <fmt/format.h>

namespace tc {

namespace {

// Event names travel into page scripts (as JSON literals) and name listener slots; keep
// them to a plain alphabet.
bool valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        bool ok = is_ascii_alphanumeric(c) || c == '-' || c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

Result<std::string> event_argument(const Invoke& invoke) {
    TC_ASSIGN_OR_RETURN(std::string event, string_argument(invoke, "event"));
    if (!valid_event_name(event)) {
        return make_error("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    }
    return event;
}

Result<EventTarget> target_argument(const Invoke& invoke) {
    const JsonValue* args = json_arguments(invoke);
    EventTarget target;
    if (args == nullptr || !args->is_object() || !args->contains("target")) return target;
    const JsonValue& value = (*args)["target"];
    if (value.is_null()) return target;
    if (!value.is_object() || !value.contains("kind") || !value["kind"].is_string()) {
        return make_error("invalid args `target` for command `" + invoke.command + "`: expected {kind, label}");
    }
    static const struct {
        const char* name;
        EventTarget::Kind kind;
        bool has_label;
    } kinds[] = {
        {"Any", EventTarget::Kind::Any, false},          {"AnyLabel", EventTarget::Kind::AnyLabel, true},
        {"App", EventTarget::Kind::App, false},          {"Window", EventTarget::Kind::Window, true},
        {"Webview", EventTarget::Kind::Webview, true},   {"WebviewWindow", EventTarget::Kind::WebviewWindow, true},
    };
    const std::string& kind = value["kind"].get_ref<const std::string&>();
    for (const auto& k : kinds) {
        if (kind != k.name) continue;
        target.kind = k.kind;
        if (k.has_label) {
            if (!value.contains("label") || !value["label"].is_string()) {
                return make_error("invalid args `target` for command `" + invoke.command + "`: missing label");
            }
            target.label = value["label"].get<std::string>();
        }
        return target;
    }
    return make_error("invalid args `target` for command `" + invoke.command + "`: unknown kind " + kind);
}

JsonValue payload_argument(const Invoke& invoke) {
    const JsonValue* args = json_arguments(invoke);
    if (args == nullptr || !args->is_object() || !args->contains("payload")) return JsonValue(nullptr);
    return (*args)["payload"];
}

void event_listen(CommandGroup& group, Invoke& invoke) {
    auto event = event_argument(invoke);
    auto target = target_argument(invoke);
    auto handler = u32_argument(invoke, "handler");
    for (const Error* error : {event.ok() ? nullptr : &event.error(), target.ok() ? nullptr : &target.error(),
                               handler.ok() ? nullptr : &handler.error()}) {
        if (error) {
            invoke.resolver.reject(error->message);
            return;
        }
    }
    const ShellAppHandle& app = *group.app();
    ListenerRegistry& registry = *app.manager().listenerRegistry;
    EventId id = registry.next_event_id();
    registry.add_page_listener(
        PageListener{*event, id, *target, invoke.window_label, invoke.webview_label, *handler});
    app.eval_script(invoke.webview_label, ListenerRegistry::listen_script(*event, id, *handler));
    invoke.resolver.resolve(JsonValue(id));
}

void event_unlisten(CommandGroup& group, Invoke& invoke) {
    auto event = event_argument(invoke);
    if (!event.ok()) {
        invoke.resolver.reject(event.error().message);
        return;
    }
    auto id = u32_argument(invoke, "eventId");
    if (!id.ok()) {
        invoke.resolver.reject(id.error().message);
        return;
    }
    const ShellAppHandle& app = *group.app();
    app.manager().listenerRegistry->remove_page_listener(*event, *id);
    app.eval_script(invoke.webview_label, ListenerRegistry::unlisten_script(*event, *id));
    invoke.resolver.resolve(JsonValue(nullptr));
}

// The labels of every window, read under the window table's lock.
std::vector<std::string> window_labels(ShellManager& manager) {
    auto table = manager.windowManager.windowTable.lock_or_stop(kPoisonedWindowManager);
    std::vector<std::string> labels;
    for (const auto& entry : *table) labels.push_back(entry.first);
    return labels;
}

std::optional<std::string> window_of_webview(ShellManager& manager, const std::string& webview_label) {
    auto table = manager.webviewManager.webviewTable.lock_or_stop(kPoisonedWebviewManager);
    auto it = table->find(webview_label);
    if (it == table->end()) return std::nullopt;
    return it->second->window_label();
}

void emit_to_target(const ShellAppHandle& app, const EventTarget& target, const std::string& event,
                    const JsonValue& payload) {
    ShellManager& manager = app.manager();
    std::vector<std::string> windows;
    switch (target.kind) {
    case EventTarget::Kind::Any:
    case EventTarget::Kind::App: windows = window_labels(manager); break;
    case EventTarget::Kind::Webview:
        if (auto window = window_of_webview(manager, target.label)) windows.push_back(*window);
        break;
    default: windows.push_back(target.label); break;
    }
    for (const std::string& window : windows) app.emit_to_window(window, event, payload);
}

void event_emit(CommandGroup& group, Invoke& invoke) {
    auto event = event_argument(invoke);
    if (!event.ok()) {
        invoke.resolver.reject(event.error().message);
        return;
    }
    emit_to_target(*group.app(), EventTarget{}, *event, payload_argument(invoke));
    invoke.resolver.resolve(JsonValue(nullptr));
}

void event_emit_to(CommandGroup& group, Invoke& invoke) {
    auto event = event_argument(invoke);
    auto target = target_argument(invoke);
    if (!event.ok() || !target.ok()) {
        invoke.resolver.reject(event.ok() ? target.error().message : event.error().message);
        return;
    }
    emit_to_target(*group.app(), *target, *event, payload_argument(invoke));
    invoke.resolver.resolve(JsonValue(nullptr));
}

constexpr CommandEntry kEventCommands[] = {
    {"emit", event_emit},
    {"emit_to", event_emit_to},
    {"listen", event_listen},
    {"unlisten", event_unlisten},
};

}  // namespace

std::unique_ptr<CommandGroup> build_event_plugin(const ShellAppHandle&) {
    auto group = std::make_unique<CommandGroup>("event");
    group->set_page_script(PageScript{event_page_script(kListenersObjectName), true});
    group->set_dispatcher(table_dispatcher(kEventCommands));
    return group;
}

std::vector<std::string_view> event_command_names() { return names_of(kEventCommands); }

}  // namespace tc
