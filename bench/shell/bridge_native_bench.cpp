// The native side of the command bridge alone, without a web engine: from the request the web
// view layer hands over to the answer bytes (transport 1, a capturing sink) or the answer
// script (transport 2, a capturing window layer). A regression in our own code shows here
// without the engine's noise; bridge_roundtrip_bench measures the whole round trip.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "config/context.h"
#include "runtime/thread.h"
#include "shell/bridge/bridge.h"
#include "shell/bridge/invoke_request.h"
#include "shell/builder.h"
#include "shell/groups/builtin_groups.h"
#include "shell/state/app_handle.h"
#include "shell/state/channel_data.h"
#include "shell/state/shell_manager.h"
#include "tests/common/capturing_sink.h"
#include "tests/common/stub_window_layer.h"
#include "updater/update_service.h"

namespace tc {
namespace {

constexpr const char* kKey = "01234567890123456789";
constexpr std::size_t kLarge = 1 << 20;

// Keeps the last answer script, as the web view would run it.
class CapturingWindows : public testing::StubWindowLayer {
public:
    void evaluate_script(const std::string&, const std::string& script) override {
        last_script_size = script.size();
    }

    std::size_t last_script_size = 0;
};

using testing::CapturingSink;

// The shell as the program builds it, with the bench thread standing in for the main thread.
struct Shell {
    std::shared_ptr<CapturingWindows> windows = std::make_shared<CapturingWindows>();
    std::shared_ptr<ShellManager> manager;
    std::shared_ptr<IpcHandler> bridge;
    std::string origin;

    Shell() {
        ShellStateParts parts;
        parts.plugins.push_back(build_updater_plugin(new_updater_plugin_builder()));
        parts.invokeKey = kKey;
        parts.invokeScript = "/* invoke */";
        manager = make_shell_manager(std::move(parts), generated_context(EmbeddedAssets{}));
        ShellAppHandle app = handle();
        unwrap(register_builtin_groups(app));
        unwrap(initialize_services(app));
        bridge = manager->ipc_handler();
        origin = hosted_app_url(*manager)->origin().serialize();
        // The hosted page, committed in the top frame of web view "main".
        webview = std::make_shared<Webview>("main", "main");
        manager->add_webview(webview);
        bridge->on_document_committed("main", hosted_app_url(*manager)->href());
    }

    std::shared_ptr<Webview> webview;

    ChannelOwner page() const { return ChannelOwner{"main", webview->document().id}; }

    ShellAppHandle handle() const {
        RuntimeContext runtime;
        runtime.windows = windows;
        runtime.main_thread_runtime_id = current_thread_runtime_id();
        return ShellAppHandle(runtime, manager,
                              std::make_shared<MainThreadRecord>(current_thread_runtime_id()));
    }

    // What WebKit hands over for a fetch() of the invoke script, its own headers included.
    IpcRequest scheme_request(const std::string& encoded_cmd, const std::string& content_type,
                              const std::string& body) const {
        IpcRequest request;
        request.method = "POST";
        request.url = "ipc://localhost/" + encoded_cmd;
        request.headers = {
            {"Origin", origin},
            {"Referer", origin + "/login"},
            {"Accept", "*/*"},
            {"User-Agent",
             "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)"},
            {"Content-Type", content_type},
            {std::string(kHeaderCallback), "3735928559"},
            {std::string(kHeaderError), "4027431614"},
            {std::string(kHeaderInvokeKey), kKey}};
        request.body.assign(body.begin(), body.end());
        request.window_label = "main";
        request.webview_label = "main";
        return request;
    }

    // The text a page posts; the arguments travel inside it as their JSON text.
    std::string script_message(const std::string& cmd, const std::string& payload_json,
                               const std::string& headers_json = "{}") const {
        return R"({"cmd":")" + cmd + R"(","callback":3735928559,"error":4027431614,"invokeKey":")" +
               kKey + R"(","options":{"headers":)" + headers_json + R"(},"payload":)" +
               nlohmann::json(payload_json).dump() + "}";
    }
};

Shell& shell() {
    static Shell instance;
    return instance;
}

// About 1 MiB of JSON shaped like what a page sends: rows of an account listing.
std::string large_json_payload() {
    nlohmann::json rows = nlohmann::json::array();
    std::size_t size = 2;
    for (int i = 0; size < kLarge; ++i) {
        nlohmann::json row = {{"id", i},
                              {"account", "4000-" + std::to_string(i % 97)},
                              {"amount", i * 1.25},
                              {"memo", "invoice " + std::to_string(i) + " for services rendered"}};
        size += row.dump().size() + 1;
        rows.push_back(std::move(row));
    }
    return nlohmann::json{{"event", "bench-json"}, {"payload", rows}}.dump();
}

std::vector<std::uint8_t> large_bytes() {
    std::vector<std::uint8_t> bytes(kLarge);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    return bytes;
}

IpcResponse scheme_call(IpcRequest request) {
    std::optional<IpcResponse> response;
    shell().bridge->on_scheme_request(std::move(request),
                                      IpcResponder(std::make_unique<CapturingSink>(&response)));
    return std::move(response).value();
}

// Transport 1, from the decoded request to the answer's bytes.
void BM_SchemeCall(benchmark::State& state, const char* encoded_cmd, const char* expected_verdict) {
    const IpcRequest request = shell().scheme_request(encoded_cmd, "application/json", "{}");
    {
        IpcResponse first = scheme_call(request);
        const std::string* verdict = find_header(first.headers, kHeaderResponse);
        if (verdict == nullptr || *verdict != expected_verdict) {
            state.SkipWithError("unexpected answer");
            return;
        }
    }
    for (auto _ : state) {
        IpcRequest copy = request;  // the web view layer hands over a fresh request each time
        IpcResponse response = scheme_call(std::move(copy));
        benchmark::DoNotOptimize(response.body.data());
    }
}
BENCHMARK_CAPTURE(BM_SchemeCall, granted, "plugin%3Aapp%7Cversion", "ok");
BENCHMARK_CAPTURE(BM_SchemeCall, refused, "plugin%3Aapp%7Cexit", "error");

// Transport 2, from the posted text to the answer script.
void BM_ScriptMessage(benchmark::State& state, const char* cmd) {
    const std::string text = shell().script_message(cmd, "{}");
    const ScriptMessage message{text, shell().origin, "main", "main"};
    for (auto _ : state) {
        shell().windows->last_script_size = 0;
        shell().bridge->on_script_message(message);
        if (shell().windows->last_script_size == 0) {
            state.SkipWithError("no answer script");
            return;
        }
    }
}
BENCHMARK_CAPTURE(BM_ScriptMessage, granted, "plugin:app|version");
BENCHMARK_CAPTURE(BM_ScriptMessage, refused, "plugin:app|exit");

// A 1 MiB JSON request (plugin:event|emit, no listener) over each transport.
void BM_SchemeLargeJsonRequest(benchmark::State& state) {
    const IpcRequest request =
        shell().scheme_request("plugin%3Aevent%7Cemit", "application/json", large_json_payload());
    for (auto _ : state) {
        IpcRequest copy = request;
        IpcResponse response = scheme_call(std::move(copy));
        benchmark::DoNotOptimize(response.body.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * request.body.size()));
}
BENCHMARK(BM_SchemeLargeJsonRequest)->Unit(benchmark::kMillisecond);

void BM_ScriptMessageLargeJsonRequest(benchmark::State& state) {
    nlohmann::json payload = nlohmann::json::parse(large_json_payload());
    const std::string text = shell().script_message("plugin:event|emit", payload.dump());
    const ScriptMessage message{text, shell().origin, "main", "main"};
    for (auto _ : state) {
        shell().bridge->on_script_message(message);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ScriptMessageLargeJsonRequest)->Unit(benchmark::kMillisecond);

// A 1 MiB byte answer: a payload parked for a channel and fetched, over each transport. The
// parking (a copy made by the sender in any case) is left out of the time.
void park(benchmark::State& state, const std::vector<std::uint8_t>& bytes, ChannelPayloadId& id) {
    state.PauseTiming();
    id = shell().handle().try_state<ChannelDataIpcQueue>()->park(bytes, shell().page());
    state.ResumeTiming();
}

void BM_SchemeLargeByteAnswer(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = large_bytes();
    IpcRequest request =
        shell().scheme_request("plugin%3A__SHELL_CHANNEL__%7Cfetch", "application/json", "{}");
    request.headers.emplace_back(std::string(kHeaderChannelId), "");
    for (auto _ : state) {
        ChannelPayloadId id;
        park(state, bytes, id);
        IpcRequest copy = request;
        copy.headers.back().second = id;
        IpcResponse response = scheme_call(std::move(copy));
        if (response.body.size() != bytes.size()) {
            state.SkipWithError("the fetch did not answer the parked bytes");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_SchemeLargeByteAnswer)->Unit(benchmark::kMillisecond);

void BM_ScriptMessageLargeByteAnswer(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = large_bytes();
    std::size_t script_size = 0;
    for (auto _ : state) {
        ChannelPayloadId id;
        park(state, bytes, id);
        const std::string text = shell().script_message("plugin:__SHELL_CHANNEL__|fetch", "{}",
                                                        R"({"Shell-Channel-Id":")" + id + R"("})");
        shell().windows->last_script_size = 0;
        shell().bridge->on_script_message(ScriptMessage{text, shell().origin, "main", "main"});
        script_size = shell().windows->last_script_size;
        if (script_size < bytes.size()) {
            state.SkipWithError("the fetch did not answer the parked bytes");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["script_bytes_per_byte"] =
        static_cast<double>(script_size) / static_cast<double>(bytes.size());
}
BENCHMARK(BM_ScriptMessageLargeByteAnswer)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tc
