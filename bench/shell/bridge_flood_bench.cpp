// A hostile page floods the real program with 10,000 refused calls (wrong invoke key over
// both transports, granted and unknown keys from a Remote origin over both transports); the
// program's resident memory is then compared with a baseline taken after a short warm-up
// flood, and the hosted page must still be answered. Run under a display (xvfb-run -a).
// Prints the figures; exits non-zero when the hosted page is not answered afterwards.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "tests/common/child_process.h"
#include "tests/gui/loopback_server.h"

namespace {

using tc::testing::ChildOptions;
using tc::testing::ChildProcess;
using tc::testing::HttpReply;
using tc::testing::HttpRequest;
using tc::testing::LoopbackServer;
using Json = nlohmann::json;

// Bounds each wait for a report, including the one that must outlast the 10,000-call flood.
constexpr int kPatienceMs = 300000;

// Resident set of `pid` in KiB (VmRSS), 0 when unreadable.
long resident_kib(int pid) {
    // Reads the Linux per-process status file; for a vanished process the stream fails, the loop
    // never runs and 0 is returned.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind at position 0 tests for the prefix; stol skips the padding and stops at the unit,
        // so "VmRSS:   51200 kB" gives 51200.
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

// Helpers shared by every page: report posts a JSON object to the serving origin's /report, and
// settle turns a promise into an ok/value record so a refusal never throws.
const char* kHelpers = R"(
const I = window.__SHELL_INTERNALS__;
function report(obj) { return fetch('/report', { method: 'POST', body: JSON.stringify(obj) }); }
function sleep(ms) { return new Promise((r) => setTimeout(r, ms)); }
async function settle(p) { try { return { ok: true, value: await p }; } catch (e) { return { ok: false, value: String(e) }; } }
)";

// Runs the script as an async load handler, so it may use await at its top level.
std::string page(const std::string& script) {
    return std::string("<!doctype html><html><body><script>") + kHelpers +
           "addEventListener('load', async () => {\n" + script + "\n});</script></body></html>";
}

// `n` refused calls in five kinds, one of each per round.
std::string hostile_page(int n, const std::string& next) {
    // One call through a wrapped fetch captures the invoke key the internals send. Each of the n /
    // 5 rounds then makes five calls: a wrong key over the scheme, a granted and an unknown
    // command over invoke, a wrong-key message and a message with the captured key. A wrong-key
    // message resolves null at once, since no answer comes. For example, n = 10000 gives 2000
    // rounds.
    return page(R"(
      let key = 'unknown';
      const realFetch = window.fetch;
      window.fetch = (url, init) => { if (init && init.headers) key = init.headers['Shell-Invoke-Key']; return realFetch(url, init); };
      await settle(I.invoke('plugin:app|version'));
      window.fetch = realFetch;
      const message = (cmd, invokeKey) => new Promise((resolve) => {
        const ok = I.transformCallback(resolve, true), err = I.transformCallback(resolve, true);
        window.dispatchEvent(new CustomEvent('__shell_ipc_message__', { detail: JSON.stringify({
          cmd, callback: ok, error: err, invokeKey, payload: '{}' }) }));
        if (invokeKey !== key) { I.unregisterCallback(ok); I.unregisterCallback(err); resolve(null); }
      });
      const refusals = { acl: 0, other: 0 };
      const count = (r) => { if (r && !r.ok && String(r.value).includes('not allowed by ACL')) refusals.acl++; else refusals.other++; };
      for (let i = 0; i < )" +
                std::to_string(n / 5) + R"(; i++) {
        await fetch('ipc://localhost/' + encodeURIComponent('plugin:app|version'), { method: 'POST', body: '{}',
          headers: { 'Content-Type': 'application/json', 'Shell-Invoke-Key': 'wrong-key-' + i } });
        count(await settle(I.invoke('plugin:app|version')));
        count(await settle(I.invoke('plugin:nothing|here')));
        await message('plugin:app|version', 'wrong-key-' + i);
        count({ ok: false, value: await message('plugin:app|version', key) });
      }
      await report({ hostile: true, refusals });
      location.href = ')" +
                next + R"(';
    )");
}

}  // namespace

int main() {
    LoopbackServer local;
    LoopbackServer other;
    // Serialises the /next handler's read and increment of round.
    std::mutex lock;
    int round = 0;
    // The hosted page: answers one call, then after a pause goes on to the next flood.
    local.serve("/check.html", HttpReply{200, "text/html", {}, page(R"(
      await report({ version: (await settle(I.invoke('plugin:app|version'))).value });
      await sleep(3000);
      location.href = '/next';
    )")});
    // Successive requests: round 0 redirects to a 250-call warm-up flood, round 1 to the
    // 10,000-call flood, and from then on an empty page ends the cycle.
    local.route("/next", [&](const HttpRequest&) {
        std::lock_guard guard(lock);
        const int n = round++ == 0 ? 250 : 10000;
        if (round > 2) return HttpReply{200, "text/html", {}, page("")};
        return HttpReply{
            200,
            "text/html",
            {},
            page("location.href = '" + other.origin() + "/hostile?n=" + std::to_string(n) + "';")};
    });
    // Served by the second server, so the hostile page's origin differs from the hosted page's; n
    // is parsed from the text after "n=".
    other.route("/hostile", [&](const HttpRequest& request) {
        const int n = std::stoi(request.path.substr(request.path.find("n=") + 2));
        return HttpReply{200, "text/html", {}, hostile_page(n, local.origin() + "/check.html")};
    });

    ChildProcess program({TC_PROGRAM},
                         ChildOptions{.environment = {{"TALLOWCREST_TEST_DISTRIBUTION_URL",
                                                       local.origin() + "/next"}},
                                      .merge_output = true});
    // Reports arrive in order, so the count-th is read; on timeout it logs and returns null JSON,
    // which prints as null and fails the final check.
    auto wait_for = [&](LoopbackServer& server, size_t count) {
        if (server.wait_for_reports(count, kPatienceMs))
            return Json::parse(server.reports()[count - 1]);
        std::fprintf(stderr, "no report %zu\n", count);
        return Json();
    };
    // The one-second pause lets the resident set settle before it is sampled.
    auto settled_resident = [&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        return resident_kib(program.pid());
    };

    // Waits follow the page sequence: warm-up report, hosted answer, baseline, then the big flood,
    // timed from the baseline to its report.
    Json warm = wait_for(other, 1);
    Json before = wait_for(local, 1);
    const long baseline = settled_resident();
    const auto started = std::chrono::steady_clock::now();
    Json flood = wait_for(other, 2);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    Json after = wait_for(local, 2);
    const long resident = settled_resident();
    kill(program.pid(), SIGTERM);
    program.wait(10000);

    std::printf("warm-up flood (250 calls): %s; hosted page then answered %s\n",
                warm.dump().c_str(), before["version"].dump().c_str());
    std::printf("flood of 10000 refused calls: %s in %.1f s\n", flood.dump().c_str(), seconds);
    std::printf("program resident memory: before %ld KiB, after %ld KiB, change %+ld KiB\n",
                baseline, resident, resident - baseline);
    std::printf("hosted page answered after the flood: %s\n", after["version"].dump().c_str());
    // The exit status depends only on the hosted page still answering the expected version after
    // the flood; the memory figures are printed, not judged.
    return after["version"] == "1.0.2" ? 0 : 1;
}
