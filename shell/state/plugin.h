// The command-group (service) interface: the unit in which the shell offers native commands
// to pages. The built-in groups, the channel group and the update service implement it;
// the shell keeps them in the `PluginStore` (shell/state/plugin_store.h). Settings come from the
// compiled-in configuration; commands (`handle_command`) come from pages and are untrusted.
//
// A group is usually a `CommandGroup` record filled by its constructor function: a name, a
// dispatcher, an optional set-up run once at the first initialisation, an optional page
// script and optional hooks. A service with other needs may implement `Plugin` directly.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/loop/run_event.h"
#include "shell/loop/window_layer.h"
#include "shell/state/group_handle.h"
#include "support/json_value.h"
#include "support/result.h"

namespace tc {

// One command call from a page, decoded by the command bridge (defined there).
struct Invoke;

struct PageScript {
    std::string source;
    bool main_frame_only = true;
};

class Plugin {
public:
    virtual ~Plugin() = default;

    virtual const std::string& name() const = 0;
    // Called at registration and once more in the final pass; the error's message is the
    // display text that `PluginInitialization` carries.
    virtual Status initialize(const GroupHandle& app, const JsonValue& settings) = 0;
    virtual std::optional<PageScript> page_script() const { return std::nullopt; }

    virtual void window_created(Window&) {}
    virtual void webview_created(Webview&) {}
    // False refuses the navigation.
    virtual bool on_navigation(Webview&, const std::string& /*url*/) { return true; }
    virtual void on_page_load(Webview&, const PageLoadEvent&) {}
    virtual void on_event(const GroupHandle&, const RunEvent&) {}

    // True when the group has a command of the invoke's name and has taken the request.
    // `app` is the per-call handle the bridge supplies; it is never called with the plugin
    // store's lock held.
    virtual bool handle_command(const GroupHandle& app, Invoke& invoke) = 0;
};

// What a set-up receives besides the handle: another clone of it, the group's name and the
// raw settings value, shared. Carried: no set-up of this program reads it.
struct PluginApi {
    std::shared_ptr<const GroupHandle> app;
    std::string name;
    std::shared_ptr<const JsonValue> raw_config;
};

// Settings of the groups that have none: only JSON null is accepted.
struct EmptySettings {};
Result<EmptySettings> read_empty_settings(const JsonValue& value);

// "invalid type: {}, expected {}" with `got` named as the settings readers name it
// (`json_fields::describe`).
std::string json_invalid_type_message(const JsonValue& got, std::string_view expected);

class CommandGroup : public Plugin {
public:
    // Outer error: the settings could not be read (the JSON reader's text); inner: the
    // set-up's own result.
    using Setup = std::function<Result<Status>(const GroupHandle&, const PluginApi&,
                                               const JsonValue& settings)>;
    using Dispatcher = std::function<bool(const GroupHandle&, Invoke&)>;
    using RunEventHook = std::function<void(const GroupHandle&, const RunEvent&)>;

    explicit CommandGroup(std::string name);
    ~CommandGroup() override;

    // Builds the erased set-up from a settings reader and the typed body.
    template <class Settings>
    static Setup typed_setup(
        Result<Settings> (*read)(const JsonValue&),
        std::function<Status(const GroupHandle&, const PluginApi&, Settings)> body) {
        return [read, body = std::move(body)](const GroupHandle& app, const PluginApi& api,
                                              const JsonValue& raw) -> Result<Status> {
            auto settings = read(raw);
            if (!settings.ok()) return settings.take_error();
            return body(app, api, std::move(settings).value());
        };
    }

    CommandGroup& set_setup(Setup setup);
    CommandGroup& set_dispatcher(Dispatcher dispatcher);
    CommandGroup& set_page_script(PageScript script);
    CommandGroup& set_run_event_hook(RunEventHook hook);

    // True once initialised. The group keeps no handle of the shell: the handle would own
    // the manager, which owns the plugin store, which owns the group.
    bool initialized() const { return m_initialized; }
    bool has_setup() const { return static_cast<bool>(m_setup); }

    const std::string& name() const override { return m_name; }
    Status initialize(const GroupHandle& app, const JsonValue& settings) override;
    std::optional<PageScript> page_script() const override { return m_page_script; }
    void on_event(const GroupHandle& app, const RunEvent& event) override;
    bool handle_command(const GroupHandle& app, Invoke& invoke) override;

private:
    std::string m_name;
    bool m_initialized = false;
    Setup m_setup;
    Dispatcher m_dispatcher;
    std::optional<PageScript> m_page_script;
    RunEventHook m_run_event_hook;
};

// "Error deserializing 'plugins.{}' within your Shell configuration: {}"
std::string settings_error_text(std::string_view plugin_name, std::string_view reader_text);

}  // namespace tc
