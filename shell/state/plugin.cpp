/*
 * Implements the settings helpers and the `CommandGroup` record. The setters store the set-up,
 * dispatcher, page script and run-event hook, and return the group so calls can chain.
 * `initialize` takes the set-up out, runs it at most once with a `PluginApi` built from the handle
 * and the settings, and turns a failure to read the settings into the configuration error text.
 * The set-up's own status is returned unchanged. `on_event` and `handle_command` pass through to
 * the optional hook and dispatcher.
 */
#include "shell/state/plugin.h"

#include <fmt/format.h>

#include "config/json_fields.h"

namespace tc {

std::string json_invalid_type_message(const JsonValue& got, std::string_view expected) {
    return json_fields::invalid_type(got, expected).message;
}

Result<EmptySettings> read_empty_settings(const JsonValue& value) {
    // Only JSON null is accepted; an object, for example, becomes "invalid type: …, expected
    // unit".
    if (value.is_null()) return EmptySettings{};
    return make_error(json_invalid_type_message(value, "unit"));
}

std::string settings_error_text(std::string_view plugin_name, std::string_view reader_text) {
    return fmt::format("Error deserializing 'plugins.{}' within your Shell configuration: {}",
                       plugin_name, reader_text);
}

CommandGroup::CommandGroup(std::string name) : m_name(std::move(name)) {}
CommandGroup::~CommandGroup() = default;

CommandGroup& CommandGroup::set_setup(Setup setup) {
    m_setup = std::move(setup);
    return *this;
}
CommandGroup& CommandGroup::set_dispatcher(Dispatcher dispatcher) {
    m_dispatcher = std::move(dispatcher);
    return *this;
}
CommandGroup& CommandGroup::set_page_script(PageScript script) {
    m_page_script = std::move(script);
    return *this;
}
CommandGroup& CommandGroup::set_run_event_hook(RunEventHook hook) {
    m_run_event_hook = std::move(hook);
    return *this;
}

Status CommandGroup::initialize(const GroupHandle& app, const JsonValue& settings) {
    // Set before the set-up runs, so `initialized()` is true even when the set-up is absent or
    // fails.
    m_initialized = true;
    // Taken out first: whatever happens below, the set-up never runs twice.
    Setup setup = std::exchange(m_setup, nullptr);
    if (!setup) return ok_status();
    PluginApi api{std::make_shared<const GroupHandle>(app), m_name,
                  std::make_shared<const JsonValue>(settings)};
    auto outcome = setup(app, api, settings);
    // Only a failure to read the settings lands here, for example "Error deserializing
    // 'plugins.fs' within your Shell configuration: <reader text>".
    if (!outcome.ok()) return make_error(settings_error_text(m_name, outcome.error().message));
    return std::move(outcome).value();
}

void CommandGroup::on_event(const GroupHandle& app, const RunEvent& event) {
    if (m_run_event_hook) m_run_event_hook(app, event);
}

bool CommandGroup::handle_command(const GroupHandle& app, Invoke& invoke) {
    // False when no dispatcher is set, so the bridge treats the command as not taken.
    return m_dispatcher && m_dispatcher(app, invoke);
}

}  // namespace tc
