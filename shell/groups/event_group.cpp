/*
 * Implements the `event` command group, through which pages add and remove listeners for named
 * events and emit events either to every listener or to a chosen target. Each body reads its
 * arguments through `Args` and validates the event name before anything else. `listen` records a
 * PageListener in the app's registry and then runs a script in the calling web view that installs
 * the handler under the new id. `emit` and `emit_to` hand the payload to `emit_event` only as a
 * getter. The group carries the listeners page script, and one table feeds both its dispatcher and
 * its exported name list.
 */
#include <fmt/format.h>

#include "shell/bridge/page_scripts.h"
#include "shell/groups/builtin_groups.h"
#include "shell/groups/command_table.h"
#include "support/ascii.h"

namespace tc {

namespace {

// Event names travel into page scripts (as JSON literals) and name listener slots; keep
// them to a plain alphabet.
bool valid_event_name(std::string_view name) {
    // Empty names are refused, and every character must be ASCII alphanumeric or one of `-`, `/`,
    // `:`, `_`. For example, `app:ready` passes and `a b` fails.
    if (name.empty()) return false;
    for (char c : name) {
        bool ok = is_ascii_alphanumeric(c) || c == '-' || c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

Result<std::string> event_argument(const Args& args) {
    TC_ASSIGN_OR_RETURN(std::string event, args.get<std::string>("event"));
    if (!valid_event_name(event)) {
        return make_error(
            "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    }
    return event;
}

Result<EventTarget> target_argument(const Args& args) {
    EventTarget target;
    std::optional<NestedArg> given = args.nested("target");
    // An absent or null target leaves the target as default-constructed.
    if (!given) return target;
    auto kind = given->get<std::string>("kind");
    // Any failure reading `kind`, whether it is missing or not a string, gives this one fixed text
    // instead of the field's own error.
    if (!kind.ok()) return given->error("expected {kind, label}");
    static const struct {
        const char* name;
        EventTarget::Kind kind;
    } kinds[] = {
        {"Any", EventTarget::Kind::Any},
        {"AnyLabel", EventTarget::Kind::AnyLabel},
        {"App", EventTarget::Kind::App},
        {"Window", EventTarget::Kind::Window},
        {"Webview", EventTarget::Kind::Webview},
        {"WebviewWindow", EventTarget::Kind::WebviewWindow},
    };
    // The kind must match one of these names exactly, case included, and `has_label` for the
    // chosen kind decides whether a label is read too.
    for (const auto& k : kinds) {
        if (*kind != k.name) continue;
        target.kind = k.kind;
        if (target.has_label()) {
            auto label = given->get<std::string>("label");
            // A label that is missing or not a string fails with this same text.
            if (!label.ok()) return given->error("missing label");
            target.label = std::move(label).value();
        }
        return target;
    }
    return given->error("unknown kind " + *kind);
}

// Read in place and only for a listener: a payload can be large, and most events reach none.
const JsonValue& payload_argument(const Args& args) {
    // A function-local static keeps the returned reference valid after this call returns when no
    // payload was given.
    static const JsonValue kNull;
    const JsonValue* payload = args.find("payload");
    return payload ? *payload : kNull;
}

CommandResult event_listen(const GroupHandle& app, Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(std::string event, event_argument(args));
    TC_ASSIGN_OR_RETURN(EventTarget target, target_argument(args));
    TC_ASSIGN_OR_RETURN(std::uint32_t handler, args.get<std::uint32_t>("handler"));
    ListenerRegistry& registry = app.listeners();
    // The id is drawn before the listener is stored, so the registry, the installing script and
    // the page's answer all get the same value.
    EventId id = registry.next_event_id();
    registry.add_page_listener(PageListener{event, id, target, call.window_label,
                                            call.webview_label, handler, call.document});
    app.eval_script(call.webview_label, ListenerRegistry::listen_script(event, id, handler));
    return JsonValue(id);
}

CommandResult event_unlisten(const GroupHandle& app, Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(std::string event, event_argument(args));
    TC_ASSIGN_OR_RETURN(std::uint32_t id, args.get<std::uint32_t>("eventId"));
    // Only the web view that registered a listener may remove it.
    if (app.listeners().remove_page_listener(event, id, call.webview_label)) {
        // The removal script runs only when a listener was really removed. An unknown id, or a
        // listener of another web view, still answers null without an error.
        app.eval_script(call.webview_label, ListenerRegistry::unlisten_script(event, id));
    }
    return JsonValue(nullptr);
}

// An event for Any (`emit`) reaches every listener of the event.
void emit_to_target(const GroupHandle& app, const EventTarget& target, const std::string& event,
                    const Args& args) {
    // The payload is passed as a getter, so `payload` is looked up only if `emit_event` calls it.
    // The lambda holds `args` by reference and must not be called after this function returns.
    app.emit_event(target, event, [&args]() -> const JsonValue& { return payload_argument(args); });
}

CommandResult event_emit(const GroupHandle& app, Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(std::string event, event_argument(args));
    emit_to_target(app, EventTarget{}, event, args);
    return JsonValue(nullptr);
}

CommandResult event_emit_to(const GroupHandle& app, Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(std::string event, event_argument(args));
    TC_ASSIGN_OR_RETURN(EventTarget target, target_argument(args));
    emit_to_target(app, target, event, args);
    return JsonValue(nullptr);
}

// The group dispatches only the commands in this table, and `event_command_names` lists the same
// names.
constexpr CommandEntry kEventCommands[] = {
    {"emit", event_emit},
    {"emit_to", event_emit_to},
    {"listen", event_listen},
    {"unlisten", event_unlisten},
};

}  // namespace

std::unique_ptr<CommandGroup> build_event_plugin() {
    auto group = std::make_unique<CommandGroup>("event");
    group->set_page_script(PageScript{event_page_script(kListenersObjectName), true});
    group->set_dispatcher(table_dispatcher(kEventCommands));
    return group;
}

std::vector<std::string_view> event_command_names() { return names_of(kEventCommands); }

}  // namespace tc
