// Round trips per second of a trivial granted command through the real program, over each
// transport, against a minimal WebKitGTK program that echoes over the same custom scheme.
// Run under a display (xvfb-run -a). Prints one line per measurement and the ratios.
#include "tests/common/child_process.h"
#include "tests/gui/loopback_server.h"

#include <nlohmann/json.hpp>

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using tc::testing::HttpReply;
using tc::testing::LoopbackServer;
using tc::testing::ChildEnvironment;
using tc::testing::ChildOptions;
using tc::testing::ChildProcess;

constexpr int kCalls = 3000;

// `call` is a JavaScript expression that makes one round trip and returns a promise.
std::string bench_page(const std::string& label, const std::string& call) {
    return R"(<!doctype html><html><body><script>
async function measure() {
  const call = () => )" + call + R"(;
  for (let i = 0; i < 200; i++) await call();
  const started = performance.now();
  for (let i = 0; i < )" + std::to_string(kCalls) + R"(; i++) await call();
  const seconds = (performance.now() - started) / 1000;
  return { label: ')" + label + R"(', perSecond: )" + std::to_string(kCalls) + R"( / seconds };
}
addEventListener('load', () => measure().then(
  (r) => fetch('/report', { method: 'POST', body: JSON.stringify(r) }),
  (e) => fetch('/report', { method: 'POST', body: JSON.stringify({ label: ')" + label + R"(', error: String(e) }) })));
</script></body></html>)";
}

double run_one(const std::vector<std::string>& argv, const ChildEnvironment& env,
               LoopbackServer& server) {
    size_t before = server.reports().size();
    ChildProcess program(argv, ChildOptions{.environment = env});
    bool arrived = server.wait_for_reports(before + 1, 120000);
    kill(program.pid(), SIGTERM);
    program.wait(10000);
    if (!arrived) {
        std::fprintf(stderr, "no measurement from %s\n", argv[0].c_str());
        return 0;
    }
    auto report = nlohmann::json::parse(server.reports()[before]);
    if (report.contains("error")) {
        std::fprintf(stderr, "%s failed: %s\n", report["label"].get<std::string>().c_str(),
                     report["error"].get<std::string>().c_str());
        return 0;
    }
    double rate = report["perSecond"].get<double>();
    std::printf("%-34s %10.0f round trips/s\n", report["label"].get<std::string>().c_str(), rate);
    std::fflush(stdout);
    return rate;
}

}  // namespace

int main() {
    LoopbackServer server;
    server.serve("/echo.html",
                 HttpReply{200, "text/html", {},
                           bench_page("baseline echo (custom scheme)",
                                      "fetch('ipc://localhost/echo', {method: 'POST', body: '{}'}).then((r) => r.json())")});
    const std::string invoke = "window.__SHELL_INTERNALS__.invoke('plugin:app|version')";
    server.serve("/scheme.html", HttpReply{200, "text/html", {}, bench_page("bridge, transport 1 (scheme)", invoke)});
    // Without ipc: in connect-src the first call fails over to script messages.
    server.serve("/messages.html",
                 HttpReply{200, "text/html", {{"Content-Security-Policy", "connect-src 'self'"}},
                           bench_page("bridge, transport 2 (messages)", invoke)});

    double baseline = run_one({TC_ECHO_PROGRAM, server.origin() + "/echo.html"}, {}, server);
    double scheme = run_one({TC_PROGRAM}, {{"TALLOWCREST_TEST_DISTRIBUTION_URL", server.origin() + "/scheme.html"}},
                            server);
    double messages = run_one({TC_PROGRAM},
                              {{"TALLOWCREST_TEST_DISTRIBUTION_URL", server.origin() + "/messages.html"}}, server);
    if (baseline > 0) {
        std::printf("ratio transport 1 / baseline: %.2f\n", scheme / baseline);
        std::printf("ratio transport 2 / baseline: %.2f\n", messages / baseline);
    }
    return baseline > 0 && scheme > 0 && messages > 0 ? 0 : 1;
}
