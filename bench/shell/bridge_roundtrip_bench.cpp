// Round trips per second through the real program, over each transport, against a minimal
// WebKitGTK program that answers over the same custom scheme (echo_webview), for the calls
// pages really make: a trivial granted call, 16 calls in flight, a 1 MiB JSON request and a
// 1 MiB byte answer. This machine is shared, so one run per side says little: every side
// runs several times, interleaved (echo, scheme, messages, then the reverse order), and the
// summary gives medians, the spread and the ratio to the echo program of the same round.
// Run under a display: xvfb-run -a build/bench/shell/bridge_roundtrip_bench [--quick] [--rounds N]
// [--only echo|scheme|messages] (one side alone, e.g. under a profiler).
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/common/child_process.h"
#include "tests/gui/loopback_server.h"

namespace {

using tc::testing::ChildEnvironment;
using tc::testing::ChildOptions;
using tc::testing::ChildProcess;
using tc::testing::HttpReply;
using tc::testing::LoopbackServer;

struct Settings {
    int rounds = 7;
    // Calls per case and the time after which a case stops early (bounds a run on a busy machine).
    int trivial_calls = 2000;
    int inflight_calls = 4000;
    int large_calls = 40;
    int case_limit_ms = 2500;
    // No round starts after this; the run then reports what it has.
    int total_budget_s = 260;
};

Settings quick_settings() {
    return Settings{.rounds = 3,
                    .trivial_calls = 500,
                    .inflight_calls = 1000,
                    .large_calls = 10,
                    .case_limit_ms = 800,
                    .total_budget_s = 90};
}

struct Case {
    const char* key;
    const char* title;
};

constexpr Case kCases[] = {
    {"trivial", "trivial granted call, sequential"},
    {"inflight16", "trivial granted call, 16 in flight"},
    {"json1m", "1 MiB JSON request, small answer"},
    {"bytes1m", "1 MiB byte answer"},
};

struct Side {
    const char* key;
    const char* title;
};

constexpr Side kEcho{"echo", "echo program (custom scheme)"};
constexpr Side kScheme{"scheme", "bridge, transport 1 (scheme)"};
constexpr Side kMessages{"messages", "bridge, transport 2 (messages)"};

// The calls of each side. The bridge side answers the 1 MiB JSON with null: no granted command
// echoes its arguments yet, so it is a 1 MiB request (plugin:event|emit, no listener) and a small
// answer, and the echo program's /sink does the same. The byte answer is plugin:image|rgba of a
// 512 x 512 image made once with plugin:image|new; until that command answers, the case reports
// "not available".
constexpr const char* kEchoCalls = R"(
const post = (what, body) => fetch('ipc://localhost/' + what, {
  method: 'POST', headers: { 'Content-Type': 'application/json' }, body: body,
}).then((r) => (r.headers.get('Content-Type') || '').startsWith('application/json') ? r.json() : r.arrayBuffer());
const calls = {
  trivial: async () => () => post('echo', JSON.stringify({})),
  json1m: async () => () => post('sink', JSON.stringify({ event: 'bench-json', payload: rows })),
  bytes1m: async () => () => post('bytes', JSON.stringify({ rid: 1 })),
};
)";

constexpr const char* kBridgeCalls = R"(
const invoke = (cmd, args) => window.__SHELL_INTERNALS__.invoke(cmd, args);
const calls = {
  trivial: async () => () => invoke('plugin:app|version'),
  json1m: async () => () => invoke('plugin:event|emit', { event: 'bench-json', payload: rows }),
  bytes1m: async () => {
    const pixels = new Array(1 << 20);
    for (let i = 0; i < pixels.length; i++) pixels[i] = (i * 7) & 255;
    let rid;
    try {
      rid = await invoke('plugin:image|new', { rgba: pixels, width: 512, height: 512 });
    } catch (e) {
      throw { unavailable: 'plugin:image|new: ' + String(e) };
    }
    return () => invoke('plugin:image|rgba', { rid: rid });
  },
};
)";

// Every case checks its first answer, so a side that answers the wrong thing cannot look fast.
std::string bench_page(const Side& side, const Settings& s) {
    return std::string(R"(<!doctype html><html><body><script>
const side = ')") +
           side.key + R"(';
const limitMs = )" +
           std::to_string(s.case_limit_ms) + R"(;
const rows = [];
for (let i = 0, size = 2; size < (1 << 20); i++) {
  const row = { id: i, account: '4000-' + (i % 97), amount: i * 1.25, memo: 'invoice ' + i + ' for services rendered' };
  rows.push(row);
  size += JSON.stringify(row).length + 1;
}
)" + (&side == &kEcho ? kEchoCalls : kBridgeCalls) +
           R"(
calls.inflight16 = calls.trivial;
const checks = {
  trivial: (v) => side === 'echo' ? typeof v === 'object' : typeof v === 'string',
  json1m: (v) => v === null,
  bytes1m: (v) => v instanceof ArrayBuffer && v.byteLength === (1 << 20),
};
checks.inflight16 = checks.trivial;

async function run(key, calls, inFlight, warmUp) {
  const call = await calls[key]();
  const first = await call();
  if (!checks[key](first)) throw new Error(key + ': unexpected answer ' + String(first).slice(0, 80));
  for (let i = 0; i < warmUp; i++) await call();
  let done = 0;
  const started = performance.now();
  const worker = async () => {
    while (done < calls.count && performance.now() - started < limitMs) { done++; await call(); }
  };
  await Promise.all(Array.from({ length: inFlight }, worker));
  return done / ((performance.now() - started) / 1000);
}

async function measure() {
  const plan = [
    ['trivial', )" +
           std::to_string(s.trivial_calls) + R"(, 1, 100],
    ['inflight16', )" +
           std::to_string(s.inflight_calls) + R"(, 16, 100],
    ['json1m', )" +
           std::to_string(s.large_calls) + R"(, 1, 2],
    ['bytes1m', )" +
           std::to_string(s.large_calls) + R"(, 1, 2],
  ];
  const report = { side: side, rates: {}, unavailable: {} };
  for (const [key, count, inFlight, warmUp] of plan) {
    calls.count = count;
    try {
      report.rates[key] = await run(key, calls, inFlight, warmUp);
    } catch (e) {
      if (e && e.unavailable) report.unavailable[key] = e.unavailable;
      else throw e;
    }
  }
  return report;
}
addEventListener('load', () => measure().then(
  (r) => fetch('/report', { method: 'POST', body: JSON.stringify(r) }),
  (e) => fetch('/report', { method: 'POST', body: JSON.stringify({ side: side, error: String(e && e.message || e) }) })));
</script></body></html>)";
}

struct Measurement {
    std::map<std::string, double> rates;
    std::map<std::string, std::string> unavailable;
};

std::optional<Measurement> run_one(const Side& side, const std::vector<std::string>& argv,
                                   const ChildEnvironment& env, LoopbackServer& server) {
    size_t before = server.reports().size();
    ChildProcess program(argv, ChildOptions{.environment = env});
    bool arrived = server.wait_for_reports(before + 1, 180000);
    kill(program.pid(), SIGTERM);
    program.wait(10000);
    if (!arrived) {
        std::fprintf(stderr, "%s: no measurement arrived\n", side.title);
        return std::nullopt;
    }
    auto report = nlohmann::json::parse(server.reports()[before], nullptr, false);
    if (report.is_discarded() || report.contains("error")) {
        std::fprintf(stderr, "%s failed: %s\n", side.title,
                     report.is_discarded() ? "unreadable report" : report["error"].dump().c_str());
        return std::nullopt;
    }
    Measurement m;
    for (const auto& [key, rate] : report["rates"].items()) m.rates[key] = rate.get<double>();
    for (const auto& [key, why] : report["unavailable"].items())
        m.unavailable[key] = why.get<std::string>();
    std::printf("  %-32s", side.title);
    for (const Case& c : kCases) {
        auto it = m.rates.find(c.key);
        if (it == m.rates.end()) {
            std::printf("  %s: n/a", c.key);
        } else {
            std::printf("  %s: %.0f/s", c.key, it->second);
        }
    }
    std::printf("\n");
    std::fflush(stdout);
    return m;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Series {
    std::vector<double> rates;
    std::vector<double> ratios;  // to the echo program of the same round
    std::string unavailable;
};

void print_summary(const std::map<std::string, std::map<std::string, Series>>& series, int rounds) {
    std::printf(
        "\nSummary over %d rounds: median round trips/s [min-max], and the bridge's ratio to the "
        "echo\n"
        "program of the same round (median [min-max]; above 1 = faster than the echo program).\n",
        rounds);
    for (const Case& c : kCases) {
        std::printf("%s\n", c.title);
        for (const Side* side : {&kEcho, &kScheme, &kMessages}) {
            const Series& s = series.at(c.key).at(side->key);
            std::printf("  %-32s ", side->title);
            if (s.rates.empty()) {
                std::printf("not available%s%s\n", s.unavailable.empty() ? "" : ": ",
                            s.unavailable.c_str());
                continue;
            }
            auto [lo, hi] = std::minmax_element(s.rates.begin(), s.rates.end());
            std::printf("%9.1f/s [%.1f-%.1f]", median(s.rates), *lo, *hi);
            if (!s.ratios.empty()) {
                auto [rlo, rhi] = std::minmax_element(s.ratios.begin(), s.ratios.end());
                std::printf("   ratio %.2f [%.2f-%.2f]", median(s.ratios), *rlo, *rhi);
            }
            std::printf("\n");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            settings = quick_settings();
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            settings.rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
            if (only != kEcho.key && only != kScheme.key && only != kMessages.key) {
                std::fprintf(stderr, "--only takes echo, scheme or messages\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: %s [--quick] [--rounds N] [--only echo|scheme|messages]\n",
                         argv[0]);
            return 2;
        }
    }

    LoopbackServer server;
    server.serve("/echo.html", HttpReply{200, "text/html", {}, bench_page(kEcho, settings)});
    server.serve("/scheme.html", HttpReply{200, "text/html", {}, bench_page(kScheme, settings)});
    // Without ipc: in connect-src the first call fails over to script messages for good.
    server.serve("/messages.html", HttpReply{200,
                                             "text/html",
                                             {{"Content-Security-Policy", "connect-src 'self'"}},
                                             bench_page(kMessages, settings)});

    auto start_side = [&](const Side& side) {
        if (&side == &kEcho)
            return run_one(side, {TC_ECHO_PROGRAM, server.origin() + "/echo.html"}, {}, server);
        return run_one(
            side, {TC_PROGRAM},
            {{"TALLOWCREST_TEST_DISTRIBUTION_URL", server.origin() + "/" + side.key + ".html"}},
            server);
    };

    std::map<std::string, std::map<std::string, Series>> series;
    for (const Case& c : kCases) {
        for (const Side* side : {&kEcho, &kScheme, &kMessages}) series[c.key][side->key];
    }
    const auto started = std::chrono::steady_clock::now();
    int done = 0;
    bool failed = false;
    for (int round = 0; round < settings.rounds; ++round) {
        auto elapsed = std::chrono::steady_clock::now() - started;
        if (round > 0 && elapsed > std::chrono::seconds(settings.total_budget_s)) {
            std::printf("time budget spent: stopping after %d rounds\n", round);
            break;
        }
        std::printf("round %d\n", round + 1);
        // Alternating the order spreads a drift in the machine's load over the sides evenly.
        std::vector<const Side*> order = {&kEcho, &kScheme, &kMessages};
        if (round % 2) std::reverse(order.begin(), order.end());
        if (!only.empty())
            std::erase_if(order, [&](const Side* side) { return only != side->key; });
        std::map<std::string, Measurement> measured;
        for (const Side* side : order) {
            auto m = start_side(*side);
            if (!m) {
                failed = true;
                continue;
            }
            measured[side->key] = std::move(*m);
        }
        for (const Case& c : kCases) {
            for (const Side* side : {&kEcho, &kScheme, &kMessages}) {
                auto it = measured.find(side->key);
                if (it == measured.end()) continue;
                Series& s = series[c.key][side->key];
                if (auto why = it->second.unavailable.find(c.key);
                    why != it->second.unavailable.end()) {
                    s.unavailable = why->second;
                }
                auto rate = it->second.rates.find(c.key);
                if (rate == it->second.rates.end()) continue;
                s.rates.push_back(rate->second);
                auto echo = measured.find(kEcho.key);
                if (side != &kEcho && echo != measured.end() &&
                    echo->second.rates.contains(c.key)) {
                    s.ratios.push_back(rate->second / echo->second.rates.at(c.key));
                }
            }
        }
        ++done;
    }
    print_summary(series, done);
    return failed || done == 0 ? 1 : 0;
}
