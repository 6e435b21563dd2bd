// A cross-origin frame (127.0.0.2) posts 32 MiB keyless bodies to the bridge's custom scheme
// in a loop while the hosted page (127.0.0.1) calls a granted command: the hosted page's call
// latency, quiet and under the flood, against the real program. Refused calls should cost
// the main thread nothing like the size of their bodies. Run under a display (xvfb-run -a).
// Prints the figures; exits non-zero when the hosted page does not report.
#include <signal.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/common/child_process.h"
#include "tests/gui/bridge_pages.h"
#include "tests/gui/loopback_server.h"

namespace {

using tc::testing::ChildOptions;
using tc::testing::ChildProcess;
using tc::testing::HttpReply;
using tc::testing::LoopbackServer;
using tc::testing::page;
using Json = nlohmann::json;

constexpr int kPatienceMs = 600000;

// Latency of `n` granted calls in a row, a short pause between them (milliseconds).
const char* kTimeCalls = R"(
function nextMessage(test) {
  return new Promise((resolve) => addEventListener('message', function heard(event) {
    if (!test(event.data)) return;
    removeEventListener('message', heard);
    resolve(event.data);
  }));
}
async function timeCalls(n) {
  const times = [];
  for (let i = 0; i < n; i++) {
    const started = performance.now();
    await I.invoke('plugin:app|version');
    times.push(performance.now() - started);
    await sleep(20);
  }
  times.sort((a, b) => a - b);
  const at = (q) => Math.round(times[Math.min(n - 1, Math.floor(n * q))] * 10) / 10;
  return { calls: n, median: at(0.5), p95: at(0.95), max: at(1) };
}
)";

}  // namespace

int main() {
    LoopbackServer local;
    LoopbackServer other("127.0.0.2");
    other.serve("/flood.html", HttpReply{200, "text/html", {}, page(std::string(kTimeCalls) + R"(
      const body = new Uint8Array(32 * 1024 * 1024);
      let stop = false, posted = 0, failed = 0, started = false;
      addEventListener('message', (event) => { if (event.data === 'stop') stop = true; });
      async function flood() {
        while (!stop) {
          try {
            await fetch('ipc://localhost/' + encodeURIComponent('plugin:app|version'), { method: 'POST', body });
            posted++;
          } catch (e) {
            failed++;
          }
          if (!started) { started = true; parent.postMessage('flooding', '*'); }
        }
      }
      await Promise.all([flood(), flood()]);
      parent.postMessage({ posted, failed }, '*');
    )")});
    local.serve("/host.html", HttpReply{200, "text/html", {}, page(std::string(kTimeCalls) + R"(
      await timeCalls(20);  // warm-up
      const quiet = await timeCalls(100);
      const frame = document.createElement('iframe');
      frame.src = ')" + other.origin() + R"(/flood.html';
      document.body.appendChild(frame);
      await nextMessage((data) => data === 'flooding');
      const flooded = await timeCalls(50);
      frame.contentWindow.postMessage('stop', '*');
      const frameCalls = await nextMessage((data) => typeof data === 'object');
      await report({ quiet, flooded, frameCalls });
    )")});

    ChildProcess program({TC_PROGRAM},
                         ChildOptions{.environment = {{"TALLOWCREST_TEST_DISTRIBUTION_URL",
                                                       local.origin() + "/host.html"}},
                                      .merge_output = true});
    const bool reported = local.wait_for_reports(1, kPatienceMs);
    kill(program.pid(), SIGTERM);
    program.wait(10000);
    if (!reported) {
        std::fprintf(stderr, "the hosted page did not report; program output:\n%s\n",
                     program.output().c_str());
        return 1;
    }
    Json result = Json::parse(local.reports()[0]);
    std::printf("hosted page, quiet:            %s\n", result["quiet"].dump().c_str());
    std::printf("hosted page, frame flooding:   %s\n", result["flooded"].dump().c_str());
    std::printf("frame's 32 MiB keyless posts:  %s\n", result["frameCalls"].dump().c_str());
    const double quiet = result["quiet"]["median"].get<double>();
    const double flooded = result["flooded"]["median"].get<double>();
    std::printf("median latency under the flood: %.1f times the quiet one\n",
                quiet > 0 ? flooded / quiet : 0.0);
    return 0;
}
