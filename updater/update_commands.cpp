/*
 * Implements the update group's four commands. check reads the page's arguments, merges the
 * service's headers with the call's, runs the check on a worker and stores any offered release as
 * an UpdateResource in the page's resource table, answering with the release's fields and its rid.
 * download, install and download_and_install find that resource by rid, copy out its shared
 * PendingUpdate and cancel flag, and do their work on a worker; download events travel through the
 * page's channel, which is flushed before the answer. A successful install answers the page first
 * and then ends the process on the main thread after the exit clean-up.
 */
#include "updater/update_commands.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "config/package_info.h"
#include "runtime/process.h"
#include "shell/state/env.h"
#include "shell/state/resource_table.h"
#include "support/url.h"
#include "updater/check.h"
#include "updater/state.h"
#include "updater/update.h"

namespace tc {

namespace {

// What the page's check asked for, kept for the update's download.
struct CallSettings {
    HttpHeaders headers;  // the service's own headers first, then the check's
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<std::string> proxy;
};

// An offered update behind a resource id. Workers hold the update itself, not this record,
// so releasing the record (resources|close, the exit clean-up) is felt at once: a download
// in progress is cancelled, and once the last worker lets go the update and its downloaded
// package (the file) go too.
class UpdateResource : public Resource {
public:
    static constexpr const char* kKindName = "update";
    const char* kind_name() const override { return kKindName; }

    UpdateResource(std::shared_ptr<PendingUpdate> update, CallSettings settings,
                   HttpHeaders service_headers)
        : m_update(std::move(update)),
          m_settings(std::move(settings)),
          m_service_headers(std::move(service_headers)) {}
    // Workers share this flag through cancel() and point their download options at it, so setting
    // it here cancels a running download while the flag itself outlives the resource.
    ~UpdateResource() override { m_cancel->store(true); }

    const std::shared_ptr<PendingUpdate>& update() const { return m_update; }
    const std::shared_ptr<std::atomic<bool>>& cancel() const { return m_cancel; }

    // The download's own headers and timeout replace the check's; the proxy stays the check's.
    DownloadOptions download_options(const std::optional<HttpHeaders>& headers,
                                     std::optional<std::chrono::milliseconds> timeout) const {
        // With service headers [A], check headers [B] and download headers [C], the download sends
        // A then C; with no download headers it sends A then B, the list stored at check time.
        DownloadOptions options;
        if (headers) {
            options.headers = m_service_headers;
            options.headers.insert(options.headers.end(), headers->begin(), headers->end());
        } else {
            options.headers = m_settings.headers;
        }
        // The download's own timeout wins; otherwise the check's, which may itself be absent.
        options.timeout = timeout ? timeout : m_settings.timeout;
        options.proxy = m_settings.proxy;
        return options;
    }

private:
    std::shared_ptr<PendingUpdate> m_update;
    CallSettings m_settings;
    HttpHeaders m_service_headers;
    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
};

// try_state gives null when the service's set-up never stored an UpdaterState.
Result<std::shared_ptr<UpdaterState>> updater_state(const GroupHandle& app) {
    auto state = app.try_state<UpdaterState>();
    if (!state) return make_error("the update service is not set up");
    return state;
}

HttpHeaders service_headers(const UpdaterState& state) {
    // The map's entries come out in key order, so service headers are sorted by name.
    return HttpHeaders(state.headers.begin(), state.headers.end());
}

// The timeout is a whole number of milliseconds; an absent argument gives an empty optional, and
// zero passes through as zero.
Result<std::optional<std::chrono::milliseconds>> read_timeout_arg(const Args& args) {
    TC_ASSIGN_OR_RETURN(std::optional<std::uint32_t> ms,
                        args.get_optional<std::uint32_t>("timeout"));
    if (!ms) return std::optional<std::chrono::milliseconds>();
    return std::optional<std::chrono::milliseconds>(std::chrono::milliseconds(*ms));
}

// The proxy is checked only by parsing it as a URL; the text itself is returned unchanged.
Result<std::optional<std::string>> read_proxy_arg(const Args& args) {
    TC_ASSIGN_OR_RETURN(std::optional<std::string> proxy, args.get_optional<std::string>("proxy"));
    if (proxy) {
        if (auto parsed = parse_url(*proxy); !parsed.ok())
            return args.error("proxy", parsed.error().message);
    }
    return proxy;
}

Result<std::shared_ptr<UpdateResource>> find_update(const GroupHandle& app, const Invoke& call,
                                                    ResourceId rid) {
    // The table is locked only for the lookup; the returned shared_ptr keeps the resource alive
    // afterwards.
    TC_ASSIGN_OR_RETURN(SharedResourceTable table, page_resources(app, call));
    return unwrap(table->lock())->get_as<UpdateResource>(rid);
}

JsonValue optional_text(const std::optional<std::string>& text) {
    // An absent text becomes JSON null.
    return text ? JsonValue(*text) : JsonValue();
}

// The stored command line without the program's name: the new program gets the arguments
// this one was started with.
InstallOptions install_options(const GroupHandle& app) {
    InstallOptions options;
    // The first element is skipped as the program's name; with no Env or an empty list the new
    // program gets no arguments.
    if (auto env = app.try_state<Env>(); env && !env->args.empty())
        options.arguments.assign(env->args.begin() + 1, env->args.end());
    return options;
}

// How long a download's answer waits for the page to have heard the download's events, so
// that a page sees every event before the call settles (and before an install ends the
// program). A page that hangs only delays the answer by this much.
constexpr std::chrono::milliseconds kEventsPatience{2000};

// Ends the process with code 0 once the new program runs: the exit clean-up runs, but not
// the exit event (the new program is already taking over). The page gets its answer first;
// it may not live to read it.
void finish_install(const GroupHandle& app, const InvokeResolver& resolver,
                    const UpdaterState& state) {
    // The page is answered before anything that may end the process.
    resolver.resolve(JsonValue());
    // The callback runs only when both the pointer and the function it holds are non-empty.
    if (state.on_before_exit && *state.on_before_exit) (*state.on_before_exit)();
    // The handle is captured by value because the task runs later on the main thread.
    app.run_on_main_thread([app] {
        app.pre_exit_cleanup();
        exit_process(0);
    });
}

DownloadProgressCallback progress_to(PageChannel channel) {
    // The channel is moved into the callback, and each event becomes one message on it.
    return [channel = std::move(channel)](const DownloadEvent& event) {
        channel.send(download_event_message(event));
    };
}

CommandResult check(const GroupHandle& app, Invoke& call) {
    // Every argument and the service state are read before any work is queued, so bad arguments
    // fail the call at once.
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(HttpHeaders headers, read_headers_arg(args, "headers"));
    TC_ASSIGN_OR_RETURN(auto timeout, read_timeout_arg(args));
    TC_ASSIGN_OR_RETURN(auto proxy, read_proxy_arg(args));
    TC_ASSIGN_OR_RETURN(auto target, args.get_optional<std::string>("target"));
    TC_ASSIGN_OR_RETURN(auto allow_downgrades, args.get_optional<bool>("allowDowngrades"));
    TC_ASSIGN_OR_RETURN(std::shared_ptr<UpdaterState> state, updater_state(app));

    CheckOptions options;
    options.currentVersion = app.package_info().version.to_string();
    options.headers = service_headers(*state);
    options.headers.insert(options.headers.end(), headers.begin(), headers.end());
    options.timeout = timeout;
    options.proxy = proxy;
    // A target passed by the page overrides the service's stored one.
    options.target = target ? target : state->target;
    options.allowDowngrades = allow_downgrades;
    TC_ASSIGN_OR_RETURN(SharedResourceTable resources, page_resources(app, call));
    // The lambda is mutable so it can fill in options.installer on the worker.
    return answer_on_worker(call, [state, options, resources]() mutable -> CommandResult {
        // Looks at the disk (the AppImage's mount), so not on the main thread.
        options.installer = current_installer();
        TC_ASSIGN_OR_RETURN(std::optional<UpdateRelease> release,
                            check_for_update(state->config, options));
        // With no release the answer is null and no resource is created.
        if (!release) return JsonValue();
        JsonValue answer = JsonValue::object();
        answer["currentVersion"] = release->currentVersion;
        answer["version"] = release->version;
        answer["date"] = optional_text(release->date);
        answer["body"] = optional_text(release->body);
        answer["rawJson"] = release->rawJson;
        auto update = std::make_shared<PendingUpdate>(state->config, std::move(*release));
        auto resource = std::make_shared<UpdateResource>(
            std::move(update), CallSettings{options.headers, options.timeout, options.proxy},
            service_headers(*state));
        // The table is locked only to add the resource; the new rid goes into the answer last.
        answer["rid"] = unwrap(resources->lock())->add(std::move(resource));
        return answer;
    });
}

// The arguments download and download_and_install share.
struct DownloadCall {
    std::shared_ptr<UpdateResource> resource;
    PageChannel channel;
    DownloadOptions options;
};

Result<DownloadCall> read_download_call(const GroupHandle& app, const Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(ResourceId rid, args.get<ResourceId>("rid"));
    TC_ASSIGN_OR_RETURN(PageChannel channel, channel_arg(app, call, args, "onEvent"));
    std::optional<HttpHeaders> headers;
    // A null `headers` counts as absent, so the check's headers are reused; an empty array instead
    // gives the service's headers alone.
    if (const JsonValue* given = args.find("headers"); given != nullptr && !given->is_null()) {
        TC_ASSIGN_OR_RETURN(headers, read_headers_arg(args, "headers"));
    }
    TC_ASSIGN_OR_RETURN(auto timeout, read_timeout_arg(args));
    TC_ASSIGN_OR_RETURN(std::shared_ptr<UpdateResource> resource, find_update(app, call, rid));
    DownloadOptions options = resource->download_options(headers, timeout);
    return DownloadCall{std::move(resource), std::move(channel), std::move(options)};
}

CommandResult download(const GroupHandle& app, Invoke& call) {
    TC_ASSIGN_OR_RETURN(DownloadCall request, read_download_call(app, call));
    return answer_on_worker(
        call,
        [update = request.resource->update(), cancel = request.resource->cancel(),
         options = std::move(request.options),
         channel = std::move(request.channel)]() mutable -> CommandResult {
            // The raw pointer stays valid for the download because the lambda holds the flag's
            // shared_ptr.
            options.cancel = cancel.get();
            Status downloaded = update->download(options, progress_to(channel));
            // The flush runs before a failure is returned, so the page sees every event before
            // either answer, waiting at most kEventsPatience.
            channel.flush(kEventsPatience);
            TC_TRY(downloaded);
            return JsonValue();
        });
}

CommandResult install(const GroupHandle& app, Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(ResourceId rid, args.get<ResourceId>("rid"));
    TC_ASSIGN_OR_RETURN(std::shared_ptr<UpdateResource> resource, find_update(app, call, rid));
    TC_ASSIGN_OR_RETURN(std::shared_ptr<UpdaterState> state, updater_state(app));
    return answer_on_worker(call,
                            [app, update = resource->update(), options = install_options(app),
                             state, resolver = call.resolver]() -> CommandResult {
                                // A failed install returns its error as the answer; on success
                                // finish_install answers the page itself.
                                TC_TRY(update->install(options));
                                finish_install(app, resolver, *state);
                                return JsonValue();
                            });
}

CommandResult download_and_install(const GroupHandle& app, Invoke& call) {
    TC_ASSIGN_OR_RETURN(DownloadCall request, read_download_call(app, call));
    TC_ASSIGN_OR_RETURN(std::shared_ptr<UpdaterState> state, updater_state(app));
    return answer_on_worker(
        call,
        [app, update = request.resource->update(), cancel = request.resource->cancel(),
         options = std::move(request.options), channel = std::move(request.channel),
         install = install_options(app), state,
         resolver = call.resolver]() mutable -> CommandResult {
            // As in download, the captured shared_ptr keeps the flag alive while the raw pointer
            // is in use.
            options.cancel = cancel.get();
            auto installed = update->download_and_install(options, progress_to(channel), install);
            // Flushed before any error is returned or the process ends, so the page has its events
            // first.
            channel.flush(kEventsPatience);
            TC_TRY(installed);
            finish_install(app, resolver, *state);
            return JsonValue();
        });
}

// Maps each page command name to its body for the table dispatcher.
constexpr CommandEntry kUpdaterCommands[] = {
    {"check", check},
    {"download", download},
    {"download_and_install", download_and_install},
    {"install", install},
};

}  // namespace

JsonValue download_event_message(const DownloadEvent& event) {
    JsonValue message = JsonValue::object();
    // Any event that is neither Started nor Progress is reported as Finished.
    if (const auto* started = std::get_if<DownloadStarted>(&event)) {
        message["event"] = "Started";
        // An unknown content length is sent as null.
        message["data"]["contentLength"] =
            started->contentLength ? JsonValue(*started->contentLength) : JsonValue();
    } else if (const auto* progress = std::get_if<DownloadProgress>(&event)) {
        message["event"] = "Progress";
        message["data"]["chunkLength"] = progress->chunkLength;
    } else {
        message["event"] = "Finished";
    }
    return message;
}

Result<HttpHeaders> read_headers_arg(const Args& args, std::string_view name) {
    HttpHeaders headers;
    std::optional<NestedArg> given = args.nested(name);
    // A missing argument gives an empty list, not an error.
    if (!given) return headers;
    const JsonValue& value = given->value();
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            // Each value of the object form must be a text; the first non-text fails the whole
            // argument.
            TC_ASSIGN_OR_RETURN(std::string text, given->read<std::string>(*it));
            headers.emplace_back(it.key(), std::move(text));
        }
        return headers;
    }
    if (!value.is_array())
        return given->invalid_type(value, "an array of [name, value] pairs or a map of texts");
    for (const JsonValue& pair : value) {
        // Each pair must be an array of exactly two texts; the first bad pair fails the whole
        // argument.
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
            return given->invalid_type(pair, "a [name, value] pair of texts");
        headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
    return headers;
}

// The dispatcher serves the four commands listed in kUpdaterCommands.
CommandGroup::Dispatcher updater_dispatcher() { return table_dispatcher(kUpdaterCommands); }

}  // namespace tc
