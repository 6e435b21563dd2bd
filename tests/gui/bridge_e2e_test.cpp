// The command bridge end to end: the real program under a private Xvfb with real WebKitGTK,
// pages served from 127.0.0.1 (the hosted-application address of the test build), calls
// made through the page API over both transports, and the answers checked as the page saw
// them. Also the drag-region script on a real page.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "tests/common/child_process.h"
#include "tests/gui/bridge_pages.h"
#include "tests/gui/loopback_server.h"
#include "tests/gui/program_fixture.h"
#include "tests/gui/x11_probe.h"

namespace tc::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Bound in milliseconds on every wait in these tests: a report arriving, the program exiting, a
// window appearing. At 60000 ms a report that never comes costs one minute before the test fails.
constexpr int kPatienceMs = 60000;

// Each test starts the program, and sometimes a window manager, as child processes on the base
// fixture's display (m_display) and under its directory (m_dir). It checks what the served pages
// report back and what the program writes to its merged output.
class BridgeEndToEnd : public ProgramFixture<> {
protected:
    BridgeEndToEnd() : ProgramFixture("tc-bridge") {}

    // Releases the program first, then the window manager, and only then runs the base tear-down,
    // so both children are gone before the base class cleans up.
    void TearDown() override {
        m_program.reset();
        m_window_manager.reset();
        ProgramFixture::TearDown();
    }

    // Maximising needs a window manager; Xvfb has none of its own.
    void start_window_manager() {
        // Only the tests that maximise or restore the window call this; elsewhere m_window_manager
        // stays null and its reset in TearDown does nothing.
        m_window_manager = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/openbox"},
            ChildOptions{.environment = {{"DISPLAY", m_display}}, .merge_output = true});
    }

    void start_program(const std::string& url) {
        // The distribution URL is the first page the program loads in every test below.
        // XDG_DATA_HOME points under the test's own directory, so whatever the program stores
        // stays with this run.
        m_program = std::make_unique<ChildProcess>(
            std::vector<std::string>{TC_PROGRAM},
            ChildOptions{.environment = {{"TALLOWCREST_TEST_DISTRIBUTION_URL", url},
                                         {"XDG_DATA_HOME", (m_dir / "data").string()},
                                         {"DISPLAY", m_display}},
                         .merge_output = true});
    }

    // The `index`th report of `server`, parsed.
    Json report(LoopbackServer& server, size_t index) {
        // Waits for index + 1 reports because index is zero-based: report(server, 1) waits until
        // two have arrived.
        bool arrived = server.wait_for_reports(index + 1, kPatienceMs);
        EXPECT_TRUE(arrived) << "no report " << index << "; program output:\n"
                             << m_program->output();
        // On a timeout the expectation above has already failed. An empty object lets the caller's
        // lookups yield null and fail their own checks, where parsing a missing report would
        // throw.
        if (!arrived) return Json::object();
        return Json::parse(server.reports()[index]);
    }

    // Ends the program the way the session end does and returns its exit code.
    std::optional<int> end_program() {
        // std::optional<int> compares unequal to 0 when it is empty, so a program that does not
        // exit within the patience fails the callers' EXPECT_EQ(end_program(), 0).
        kill(m_program->pid(), SIGTERM);
        return m_program->wait(kPatienceMs);
    }

    std::unique_ptr<ChildProcess> m_window_manager;
};

// Compares the page's results by position against (command, ok, value) triples. The ASSERTs return
// from this helper only, so a wrong length skips the per-item checks and keeps results[i] in
// range, while the calling test carries on.
void expect_outcomes(const Json& results,
                     const std::vector<std::tuple<std::string, bool, Json>>& expected) {
    // A missing report makes results null here, so this check fails first and the dump shows what
    // arrived instead.
    ASSERT_TRUE(results.is_array()) << results.dump();
    ASSERT_EQ(results.size(), expected.size()) << results.dump();
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& [cmd, ok, value] = expected[i];
        EXPECT_EQ(results[i]["cmd"], cmd);
        EXPECT_EQ(results[i]["ok"], ok) << cmd << ": " << results[i].dump();
        EXPECT_EQ(results[i]["value"], value) << cmd;
    }
}

// Exact refusal texts as the page sees them: acl("plugin:app|exit") gives "Command plugin:app|exit
// not allowed by ACL".
std::string acl(const std::string& cmd) { return "Command " + cmd + " not allowed by ACL"; }
std::string not_found(const std::string& cmd) { return "Command " + cmd + " not found"; }

// Page 1 (local, transport 1): one key of each outcome, then a call with a wrong invoke key.
// Page 2 (local, connect-src without ipc:, so transport 2): the same kinds of keys and a
// wrong key. Pages 3 and 4 (another port, both transports): the granted key is refused.
TEST_F(BridgeEndToEnd, EveryOutcomeOverBothTransportsAndFromAnotherOrigin) {
    // local is the hosted address the program trusts; other listens on a different port and so has
    // a different origin.
    LoopbackServer local;
    LoopbackServer other;
    // The same script runs on both local pages. The order of its commands must match
    // local_expected, because expect_outcomes pairs them by index. The last call sends a
    // three-byte body to check that a byte payload still reaches a granted command.
    const std::string calls = R"(
      const results = [];
      for (const cmd of ['plugin:app|version', 'plugin:app|exit', 'plugin:tray|set_title',
                         'plugin:window|activity_name', 'plugin:window|scene_identifier',
                         'plugin:webview|internal_toggle_devtools', 'plugin:app|register_listener',
                         'plugin:app|remove_listener', 'hello', 'plugin:__SHELL_CHANNEL__|fetch']) {
        results.push(await outcome(cmd));
      }
      const bytes = await outcome('plugin:app|name', new Uint8Array([0, 1, 255]));
      results.push(bytes);
    )";
    // Page 1 goes through transport 1 and then posts straight to the ipc: scheme under a made-up
    // invoke key. The checks below expect status 200, no Shell-Response header and an empty body,
    // so the page learns nothing from the refusal.
    local.serve("/index.html", HttpReply{200, "text/html", {}, page(calls + R"(
      const wrong = await fetch('ipc://localhost/' + encodeURIComponent('plugin:app|version'), {
        method: 'POST', body: '{}',
        headers: { 'Content-Type': 'application/json', 'Shell-Callback': '1', 'Shell-Error': '2',
                   'Shell-Invoke-Key': 'not-the-key-of-this-run' } });
      await report({ results, metadata: I.metadata, path: I.plugins.path,
                     wrongKey: { status: wrong.status, verdict: wrong.headers.get('Shell-Response'),
                                 body: await wrong.text() } });
      location.href = '/messages.html';
    )")});
    // Page 2's connect-src 'self' keeps fetch away from ipc:, and the test expects the page API to
    // fall back to transport 2. The page also injects a message under a wrong key with its own
    // callbacks: if anything answered it, ran would turn true before the later app|name call
    // returned.
    local.serve(
        "/messages.html",
        HttpReply{
            200, "text/html", {{"Content-Security-Policy", "connect-src 'self'"}}, page(calls + R"(
      let schemeBlocked = false;
      try { await fetch('ipc://localhost/x', { method: 'POST', body: '{}' }); } catch (e) { schemeBlocked = true; }
      let ran = false;
      const ok = I.transformCallback(() => { ran = true; }, true);
      const err = I.transformCallback(() => { ran = true; }, true);
      // The handler lives in the shell's own script world; the page hands calls across.
      const handlerVisible = !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc);
      window.dispatchEvent(new CustomEvent('__shell_ipc_message__', { detail: JSON.stringify({
        cmd: 'plugin:app|version', callback: ok, error: err, invokeKey: 'not-the-key-of-this-run', payload: '{}' }) }));
      await outcome('plugin:app|name');  // answered after the refused message, if that were answered
      await sleep(300);
      // A byte answer arrives as an ArrayBuffer, decoded by the shell's page script even
      // when the page has replaced the decoders it can reach.
      Uint8Array.fromBase64 = () => new Uint8Array([9]);
      window.atob = () => '';
      const rid = await I.invoke('plugin:image|new', { rgba: [0, 1, 2, 255, 254, 128, 64, 3], width: 2, height: 1 });
      const answer = await I.invoke('plugin:image|rgba', { rid: rid });
      const bytesAnswer = answer instanceof ArrayBuffer ? Array.from(new Uint8Array(answer)) : String(answer);
      await report({ results, schemeBlocked, wrongKeyAnswered: ran, handlerVisible, bytesAnswer });
      location.href = ')" + other.origin() + R"(/index.html';
    )")});
    // From the other origin, the call granted locally must now be refused by the ACL, while the
    // channel fetch fails the same way it does locally.
    const std::string remote_call = R"(
      await report({ results: [await outcome('plugin:app|version'), await outcome('plugin:__SHELL_CHANNEL__|fetch')] });
    )";
    // The other origin's first page uses transport 1 and its second page forces transport 2 with
    // the same CSP, so reports 0 and 1 on other cover one transport each.
    other.serve("/index.html", HttpReply{200, "text/html", {}, page(remote_call + R"(
      location.href = '/messages.html';
    )")});
    other.serve("/messages.html", HttpReply{200,
                                            "text/html",
                                            {{"Content-Security-Policy", "connect-src 'self'"}},
                                            page(remote_call)});

    // The rest of the test only reads reports: the pages chain local index, local messages, other
    // index, other messages through their own navigations.
    start_program(local.origin() + "/index.html");

    // The outcomes cover a granted command, an ACL refusal, an unknown plugin, several unknown
    // commands, a bare command name and a channel fetch without its header. The tray plugin is
    // refused with its own message rather than the "not found" text.
    const std::vector<std::tuple<std::string, bool, Json>> local_expected = {
        {"plugin:app|version", true, "1.0.2"},
        {"plugin:app|exit", false, acl("plugin:app|exit")},
        {"plugin:tray|set_title", false, "plugin tray not found"},
        {"plugin:window|activity_name", false, not_found("plugin:window|activity_name")},
        {"plugin:window|scene_identifier", false, not_found("plugin:window|scene_identifier")},
        {"plugin:webview|internal_toggle_devtools", false,
         not_found("plugin:webview|internal_toggle_devtools")},
        {"plugin:app|register_listener", false, not_found("plugin:app|register_listener")},
        {"plugin:app|remove_listener", false, not_found("plugin:app|remove_listener")},
        {"hello", false, not_found("hello")},
        {"plugin:__SHELL_CHANNEL__|fetch", false, "missing channel id header"},
        {"plugin:app|name", true, "TallowCrest"},  // called with a byte body
    };
    // Report 0 also carries the page API's metadata and path constants, checked against the label
    // "main" and the POSIX separators.
    Json first = report(local, 0);
    expect_outcomes(first["results"], local_expected);
    EXPECT_EQ(first["metadata"]["currentWindow"]["label"], "main");
    EXPECT_EQ(first["path"], Json({{"sep", "/"}, {"delimiter", ":"}}));
    // Status 200 with no verdict header and an empty body: the wrong-key call is dropped without
    // an answer the page could tell apart.
    EXPECT_EQ(first["wrongKey"]["status"], 200);
    EXPECT_TRUE(first["wrongKey"]["verdict"].is_null()) << first["wrongKey"].dump();
    EXPECT_EQ(first["wrongKey"]["body"], "");

    Json second = report(local, 1);
    EXPECT_TRUE(second["schemeBlocked"]) << "the page could still reach the custom scheme";
    expect_outcomes(second["results"], local_expected);
    // The injected wrong-key message ran neither callback, even though a later valid call was
    // answered.
    EXPECT_FALSE(second["wrongKeyAnswered"]);
    EXPECT_FALSE(second["handlerVisible"]) << "the page world sees the message handler";
    // The eight RGBA bytes come back unchanged, though the page had replaced Uint8Array.fromBase64
    // and atob. With those replacements in use the result would have been [9] or empty.
    EXPECT_EQ(second["bytesAnswer"], Json({0, 1, 2, 255, 254, 128, 64, 3}));

    // Both remote pages, one per transport, get an ACL refusal for the command that local pages
    // are granted.
    for (size_t i = 0; i < 2; ++i) {
        Json remote = report(other, i);
        expect_outcomes(remote["results"],
                        {{"plugin:app|version", false, acl("plugin:app|version")},
                         {"plugin:__SHELL_CHANNEL__|fetch", false, "missing channel id header"}});
    }

    EXPECT_EQ(end_program(), 0);
    // One line per refused call, one refused call per transport.
    const std::string output = m_program->output();
    // The remote pages' calls were refused by the ACL, not for their key, so they add no line of
    // this kind; only page 1's raw fetch and page 2's injected message count.
    EXPECT_EQ(count_of(output, "refused a page call with an invalid invoke key"), 2u) << output;
}

// The drag-region script: the walk rules on a page (with the bridge call recorded instead
// of sent), then a real single press (refused, the window stays put) and real double
// presses (maximise, restore).
TEST_F(BridgeEndToEnd, DragRegionScript) {
    // Maximise and restore below need the window manager; without it the window would neither grow
    // nor shrink.
    start_window_manager();
    LoopbackServer local;
    // Each case is [element id, click count in detail, expected window command or null]. By the
    // table, a plain marker drags only on the marked element itself: detail 1 drags, detail 2
    // toggles maximise, detail 3 does nothing. A "deep" marker covers descendants, except
    // interactive ones (a button, tabindex 0, a role, contenteditable true) and those under a
    // "false" marker. A right-button press must call nothing.
    local.serve("/drag.html", HttpReply{200, "text/html", {}, page(R"(
      document.body.innerHTML = `
        <div id="plain" data-shell-drag-region style="height:40px"><span id="plain-child">x</span></div>
        <div id="deep" data-shell-drag-region="deep"><span id="deep-child">x</span>
          <button id="deep-button">b</button></div>
        <div data-shell-drag-region="deep"><span id="tab" tabindex="0">t</span>
          <span id="tab-off" tabindex="-1">t</span><span id="role" role="switch">s</span>
          <span id="edit" contenteditable="true">e</span><span id="edit-off" contenteditable="false">e</span></div>
        <div data-shell-drag-region="deep"><div id="off" data-shell-drag-region="false"><span id="off-child">x</span></div></div>
        <div data-shell-drag-region="deep"><button id="button-region" data-shell-drag-region>b</button></div>
        <div id="true" data-shell-drag-region="true">t</div>
        <div data-shell-drag-region="deep"><svg><rect id="svg-rect" width="5" height="5"/></svg></div>
        <svg data-shell-drag-region="deep"><rect id="svg-marked" width="5" height="5"/></svg>
        <div id="nothing">n</div>`;
      const cases = [
        ['plain', 1, 'start_dragging'], ['plain', 2, 'internal_toggle_maximize'], ['plain', 3, null],
        ['plain-child', 1, null], ['deep-child', 1, 'start_dragging'], ['deep-button', 1, null],
        ['tab', 1, null], ['tab-off', 1, 'start_dragging'], ['role', 1, null], ['edit', 1, null],
        ['edit-off', 1, 'start_dragging'], ['off-child', 1, null], ['button-region', 1, 'start_dragging'],
        ['true', 2, 'internal_toggle_maximize'], ['svg-rect', 1, 'start_dragging'], ['svg-marked', 1, null], ['nothing', 1, null],
      ];
      // The page API cannot be replaced, so the calls are recorded where they leave the page
      // (transport 1's fetch) and answered there without reaching the native side.
      const realFetch = window.fetch;
      let called = null;
      window.fetch = (url) => {
        called = decodeURIComponent(String(url).slice('ipc://localhost/'.length));
        return Promise.resolve(new Response('null', { headers: { 'Content-Type': 'application/json', 'Shell-Response': 'ok' } }));
      };
      const seen = [];
      for (const [id, detail, expected] of cases) {
        called = null;
        const event = new MouseEvent('mousedown', { bubbles: true, composed: true, cancelable: true, button: 0, detail });
        const target = document.getElementById(id);
        const notCancelled = target.dispatchEvent(event);
        seen.push({ id, detail, called, expected: expected && ('plugin:window|' + expected),
                    prevented: !notCancelled });
      }
      {
        called = null;
        document.getElementById('plain').dispatchEvent(
          new MouseEvent('mousedown', { bubbles: true, composed: true, button: 2, detail: 1 }));
        seen.push({ id: 'plain', detail: 1, button: 2, called, expected: null, prevented: false });
      }
      window.fetch = realFetch;

      const region = document.getElementById('plain');
      const press = (detail) => region.dispatchEvent(
        new MouseEvent('mousedown', { bubbles: true, composed: true, cancelable: true, button: 0, detail }));
      const before = { x: window.screenX, y: window.screenY, width: window.outerWidth };
      press(1);
      await sleep(500);
      const afterSingle = { x: window.screenX, y: window.screenY, width: window.outerWidth };
      const refusal = await outcome('plugin:window|start_dragging');
      press(2);
      const grew = await (async () => {
        for (let i = 0; i < 100; i++) { if (window.outerWidth > before.width + 100) return true; await sleep(50); }
        return false; })();
      const maximized = { width: window.outerWidth };
      press(2);
      const shrank = await (async () => {
        for (let i = 0; i < 100; i++) { if (window.outerWidth < maximized.width - 100) return true; await sleep(50); }
        return false; })();
      await report({ seen, before, afterSingle, refusal, grew, shrank, maximized, screenWidth: screen.availWidth });
    )")});
    // The drag page runs its recorded cases first and its real presses afterwards, all in one
    // report.
    start_program(local.origin() + "/drag.html");

    Json result = report(local, 0);
    ASSERT_TRUE(result["seen"].is_array()) << result.dump();
    // For every case the recorded command must match the expected one, and the mousedown must have
    // been cancelled exactly when a command was expected. For the right-button entry both are null
    // and false.
    for (const Json& c : result["seen"]) {
        EXPECT_EQ(c["called"], c["expected"]) << c.dump();
        EXPECT_EQ(c["prevented"], !c["expected"].is_null()) << c.dump();
    }
    // The real single press went out through the real fetch and was refused, so position and width
    // are the same as before it.
    EXPECT_EQ(result["afterSingle"], result["before"])
        << "a single press moved or resized the window";
    // A direct start_dragging call gets the same ACL refusal, which shows why the single press
    // changed nothing.
    EXPECT_EQ(result["refusal"]["value"], acl("plugin:window|start_dragging"));
    // grew and shrank each require a change of more than 100 px within the page's 100 polls of 50
    // ms, about five seconds.
    EXPECT_TRUE(result["grew"]) << result.dump();
    EXPECT_TRUE(result["shrank"]) << result.dump();
    EXPECT_EQ(end_program(), 0);
}

// Events through the event group: a page listens, emits and hears its own event, stops
// listening; a page that listens for its window's close request keeps the window open.
TEST_F(BridgeEndToEnd, PageListenersHearEventsAndVetoTheClose) {
    // Listening on target Any, the page hears payload {n:1} from emit and 2 from emit_to main, but
    // not 3, which is sent after unlisten. A name with a space is refused. The close-request
    // listener is registered last so that it is still in place when the window is asked to close.
    LoopbackServer local;
    local.serve("/events.html", HttpReply{200, "text/html", {}, page(R"(
      const heard = [];
      const handler = I.transformCallback((event) => heard.push(event.payload));
      const id = await I.invoke('plugin:event|listen', { event: 'ping', target: { kind: 'Any' }, handler });
      await I.invoke('plugin:event|emit', { event: 'ping', payload: { n: 1 } });
      await I.invoke('plugin:event|emit_to', { target: { kind: 'Window', label: 'main' }, event: 'ping', payload: 2 });
      await sleep(200);
      await I.invoke('plugin:event|unlisten', { event: 'ping', eventId: id });
      await I.invoke('plugin:event|emit', { event: 'ping', payload: 3 });
      const badName = await outcome('plugin:event|emit', { event: 'no spaces' });
      const closeHandler = I.transformCallback(() => {});
      await I.invoke('plugin:event|listen', { event: 'shell://close-requested',
                                              target: { kind: 'Window', label: 'main' }, handler: closeHandler });
      await sleep(200);
      await report({ id, heard, badName });
    )")});
    start_program(local.origin() + "/events.html");

    // The listener id must be a number, because unlisten above was called with it.
    Json result = report(local, 0);
    EXPECT_TRUE(result["id"].is_number()) << result.dump();
    EXPECT_EQ(result["heard"], Json::parse(R"([{"n": 1}, 2])"));
    EXPECT_FALSE(result["badName"]["ok"]);

    // The window is found by its title "TallowCrest" on the test display.
    X11Probe x11(m_display);
    auto window = x11.wait_for_window("TallowCrest", kPatienceMs);
    ASSERT_TRUE(window);
    x11.request_close(window->id);
    // Gives the close request 1.5 s to take effect; the program still running and the window still
    // existing show that the page's listener vetoed it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(m_program->running()) << m_program->output();
    EXPECT_TRUE(x11.window_exists("TallowCrest"));
    EXPECT_EQ(end_program(), 0);
}

// Listeners of every target kind on the main window's page, and two for another label: each
// hears the plain emit and exactly the emit_to calls whose target its own covers.
TEST_F(BridgeEndToEnd, ListenersOfEveryTargetKindHearWhatTheirTargetCovers) {
    // Eight listeners on the main page, six with targets labelled main and two labelled other.
    // Each of the eight emit_to calls carries its target's key as payload, and the plain emit
    // carries "emit", so each sorted heard list names exactly the targets that reached that
    // listener.
    LoopbackServer local;
    local.serve("/targets.html", HttpReply{200, "text/html", {}, page(R"(
      const targets = {
        any: { kind: 'Any' }, anyLabel: { kind: 'AnyLabel', label: 'main' }, app: { kind: 'App' },
        window: { kind: 'Window', label: 'main' }, webview: { kind: 'Webview', label: 'main' },
        webviewWindow: { kind: 'WebviewWindow', label: 'main' },
        otherWindow: { kind: 'Window', label: 'other' }, otherAnyLabel: { kind: 'AnyLabel', label: 'other' },
      };
      const heard = {};
      for (const [name, target] of Object.entries(targets)) {
        heard[name] = [];
        const handler = I.transformCallback((event) => heard[name].push(event.payload));
        await I.invoke('plugin:event|listen', { event: 'news', target, handler });
      }
      await I.invoke('plugin:event|emit', { event: 'news', payload: 'emit' });
      for (const [name, target] of Object.entries(targets)) {
        await I.invoke('plugin:event|emit_to', { target, event: 'news', payload: name });
      }
      await sleep(500);
      for (const name in heard) heard[name].sort();
      await report(heard);
    )")});
    start_program(local.origin() + "/targets.html");

    const Json heard = report(local, 0);
    // Every listener hears "emit" and the emit_to on Any. For example, the Window-main listener
    // also hears AnyLabel-main and its own Window-main, but not Webview-main or App. The Any
    // listener hears all nine payloads.
    static const struct {
        const char* listener;
        std::vector<std::string> hears;  // sorted
    } cases[] = {
        {"any",
         {"any", "anyLabel", "app", "emit", "otherAnyLabel", "otherWindow", "webview",
          "webviewWindow", "window"}},
        {"anyLabel", {"any", "anyLabel", "emit", "webview", "webviewWindow", "window"}},
        {"app", {"any", "app", "emit"}},
        {"window", {"any", "anyLabel", "emit", "window"}},
        {"webview", {"any", "anyLabel", "emit", "webview"}},
        {"webviewWindow", {"any", "anyLabel", "emit", "webviewWindow"}},
        {"otherWindow", {"any", "emit", "otherAnyLabel", "otherWindow"}},
        {"otherAnyLabel", {"any", "emit", "otherAnyLabel", "otherWindow"}},
    };
    // Eight keys in the report: a listener added or lost on the page fails here before the
    // per-listener checks.
    ASSERT_EQ(heard.size(), std::size(cases)) << heard.dump();
    for (const auto& c : cases)
        EXPECT_EQ(heard[c.listener], Json(c.hears)) << c.listener << ": " << heard.dump();
    EXPECT_EQ(end_program(), 0);
}

// A second-origin page that forced transport 2 starts a navigation that its own server
// redirects to a slow route of the hosted address, and keeps calling meanwhile: the view's
// address already names the hosted route, but the document that runs is still the second
// origin's, so every call is refused. Once the hosted page commits, its calls pass.
// (The old page's own network loads stop while the navigation is under way, so it keeps its
// results in its origin's storage, and a later page of that origin reports them.)
TEST_F(BridgeEndToEnd, APendingRedirectToTheHostedAddressLendsItNothing) {
    // Reports arrive in this order: other 0 (before), local 0 (the hosted page once it commits),
    // other 1 (the collect page, reading what the second origin's page stored while the navigation
    // was pending).
    LoopbackServer local;
    LoopbackServer other;
    local.serve(
        "/start.html",
        HttpReply{
            200, "text/html", {}, page("location.href = '" + other.origin() + "/attack.html';")});
    // The three-second sleep keeps the redirected navigation pending while the second origin's
    // page keeps calling.
    local.route("/slow", [&other](const HttpRequest&) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        return HttpReply{200, "text/html", {}, page(R"(
          await report({ landed: await outcome('plugin:app|version') });
          location.href = ')" + other.origin() + R"(/collect.html';
        )")};
    });
    // The 302 sends the second origin's navigation to the hosted address's slow route.
    other.serve("/redirect",
                HttpReply{302, "text/plain", {{"Location", local.origin() + "/slow"}}, ""});
    // Clearing storage first keeps an earlier run's list from being read by the collect page. The
    // list is stored after every call because, as the test comment notes, the old page's network
    // loads stop during the navigation.
    other.serve(
        "/attack.html",
        HttpReply{200, "text/html", {{"Content-Security-Policy", "connect-src 'self'"}}, page(R"(
      localStorage.clear();
      const before = await outcome('plugin:app|version');  // fails over to transport 2
      await report({ before });
      location.href = '/redirect';
      const during = [];
      for (;;) {
        during.push(await outcome('plugin:app|version'));
        localStorage.setItem('during', JSON.stringify(during));
        await sleep(50);
      }
    )")});
    // The collect page is on the second origin, so it can read the localStorage that the earlier
    // page of that origin wrote.
    other.serve("/collect.html", HttpReply{200, "text/html", {}, page(R"(
      await report({ during: JSON.parse(localStorage.getItem('during')) });
    )")});
    start_program(local.origin() + "/start.html");

    // Before the navigation the second origin is refused, over transport 2 as the page comment
    // says.
    EXPECT_EQ(report(other, 0)["before"]["value"], acl("plugin:app|version"));
    EXPECT_EQ(report(local, 0)["landed"]["value"], "1.0.2");
    Json attack = report(other, 1);
    ASSERT_TRUE(attack["during"].is_array()) << attack.dump();
    // At least five calls, each about 50 ms apart, fell inside the three-second pending window.
    // Each of them was refused by the ACL, even while the view's address named the hosted route.
    EXPECT_GE(attack["during"].size(), 5u) << attack.dump();
    for (const Json& call : attack["during"]) {
        EXPECT_EQ(call["ok"], false) << call.dump();
        EXPECT_EQ(call["value"], acl("plugin:app|version")) << call.dump();
    }
    EXPECT_EQ(end_program(), 0);
}

// A second-origin page learns the invoke key while it is on top, then, framed inside the
// hosted page, tries to reach the message handler with it. The frame finds no handler, the
// hosted page hears no event the frame emitted and none of its callbacks runs; over the
// custom scheme the frame is Remote.
TEST_F(BridgeEndToEnd, AFrameWithALearnedKeyCannotCallAsTheHostedPage) {
    // Reports arrive in this order: other 0, the key learned by learn.html, then local 0 from the
    // host page, which includes what its frame found.
    LoopbackServer local;
    LoopbackServer other;
    local.serve(
        "/start.html",
        HttpReply{
            200, "text/html", {}, page("location.href = '" + other.origin() + "/learn.html';")});
    // Wrapping fetch captures the Shell-Invoke-Key header that the page API sends on its
    // transport-1 call, so the key is this run's real one.
    other.serve("/learn.html", HttpReply{200, "text/html", {}, page(R"(
      let key = null;
      const realFetch = window.fetch;
      window.fetch = (url, init) => { key = init.headers['Shell-Invoke-Key']; return realFetch(url, init); };
      await outcome('plugin:app|version');
      window.fetch = realFetch;
      await report({ key });
      location.href = ')" + local.origin() + R"(/host.html';
    )")});
    // The key is read when the frame is requested, which happens only after the host page loads,
    // and so after report 0 has arrived. Json(key).dump() turns it into a quoted JavaScript string
    // literal.
    other.route("/frame.html", [&other](const HttpRequest&) {
        std::string key = Json::parse(other.reports().at(0))["key"].get<std::string>();
        return HttpReply{200, "text/html", {}, page("const key = " + Json(key).dump() + ";\n" + R"(
          const [ok, err] = location.hash.slice(1).split(',').map(Number);
          const attempts = {};
          const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
          attempts.handlerVisible = !!handler;
          attempts.pageApi = typeof window.__SHELL_INTERNALS__;
          const messages = [
            { cmd: 'plugin:event|emit', callback: ok, error: err, invokeKey: key, payload: '{"event":"probe"}' },
            { cmd: 'plugin:event|emit', callback: ok, error: err, invokeKey: key, payload: { event: 'probe' } },
            { cmd: 'plugin:app|version', callback: ok, error: err, invokeKey: key, payload: '{}' },
          ];
          for (const m of messages) {
            try { handler.postMessage(JSON.stringify(m)); } catch (e) { attempts.postError = String(e); }
            window.dispatchEvent(new CustomEvent('__shell_ipc_message__', { detail: JSON.stringify(m) }));
            try { parent.dispatchEvent(new CustomEvent('__shell_ipc_message__', { detail: JSON.stringify(m) })); }
            catch (e) { attempts.parentError = String(e); }
          }
          const viaScheme = await fetch('ipc://localhost/' + encodeURIComponent('plugin:event|emit'), {
            method: 'POST', body: '{"event":"probe"}',
            headers: { 'Content-Type': 'application/json', 'Shell-Callback': String(ok), 'Shell-Error': String(err),
                       'Shell-Invoke-Key': key } });
          attempts.scheme = { verdict: viaScheme.headers.get('Shell-Response'), body: await viaScheme.text() };
          parent.postMessage(JSON.stringify(attempts), '*');
        )")};
    });
    // The host page passes its own callback ids to the frame in the URL hash, so the frame's
    // messages name callbacks that really exist. The closing version call is answered after
    // anything the frame sent, so a zero count after it and the 500 ms sleep is meaningful.
    local.serve("/host.html", HttpReply{200, "text/html", {}, page(R"(
      let heard = 0, ran = 0;
      await I.invoke('plugin:event|listen', { event: 'probe', target: { kind: 'Any' },
                                              handler: I.transformCallback(() => { heard++; }) });
      const ok = I.transformCallback(() => { ran++; }, true);
      const err = I.transformCallback(() => { ran++; }, true);
      const frameReport = new Promise((resolve) => addEventListener('message', (e) => resolve(JSON.parse(e.data))));
      const frame = document.createElement('iframe');
      frame.src = ')" + other.origin() + R"(/frame.html#' + ok + ',' + err;
      document.body.appendChild(frame);
      const attempts = await frameReport;
      await I.invoke('plugin:app|version');  // answered after anything the frame sent
      await sleep(500);
      await report({ heard, ran, attempts });
    )")});
    start_program(local.origin() + "/start.html");

    Json learned = report(other, 0);
    ASSERT_TRUE(learned["key"].is_string()) << learned.dump();
    // heard and ran must both stay 0: none of the frame's probe emits and none of its callback ids
    // reached the host page.
    Json host = report(local, 0);
    EXPECT_EQ(host["heard"], 0) << host.dump();
    EXPECT_EQ(host["ran"], 0) << host.dump();
    EXPECT_EQ(host["attempts"]["handlerVisible"], false) << host.dump();
    EXPECT_EQ(host["attempts"]["pageApi"], "undefined") << host.dump();
    // A string in parentError shows that dispatching an event on the cross-origin parent threw
    // inside the frame.
    EXPECT_TRUE(host["attempts"]["parentError"].is_string()) << host.dump();
    EXPECT_EQ(host["attempts"]["scheme"]["verdict"], "error") << host.dump();
    // The scheme body is the refusal text as JSON, hence the extra dump() that quotes the string.
    EXPECT_EQ(host["attempts"]["scheme"]["body"], Json(acl("plugin:event|emit")).dump())
        << host.dump();
    EXPECT_EQ(end_program(), 0);
}

// A document at the hosted address served with `sandbox allow-scripts` has an opaque origin.
// It reads the invoke key where the page API sends it and calls a granted key (maximising
// the window) through the page API and through its own `__shell_ipc_message__` event: both
// are refused and the window keeps its size. The same event from the hosted page itself,
// not sandboxed, gets through, so the refusal is the origin's.
TEST_F(BridgeEndToEnd, ASandboxedDocumentAtTheHostedAddressIsRemoteOnBothTransports) {
    // Maximising needs the window manager; here the test shows that the window does not grow.
    start_window_manager();
    LoopbackServer local;
    // Builds the script for one command. It captures the invoke key from the page API's fetch
    // headers, calls through the API, then sends the same command as a __shell_ipc_message__ event
    // with the captured key. A 10 s timer gives "no answer" instead of hanging, and the 1 s sleep
    // lets any maximise show in outerWidth. The script only builds report_; each page appends its
    // own report call.
    const auto attack = [](const std::string& cmd) {
        return R"(
      const cmd = )" +
               Json(cmd).dump() + R"(;
      let key = null;
      const realFetch = window.fetch;
      window.fetch = (url, init) => {
        if (init && init.headers && init.headers['Shell-Invoke-Key']) key = init.headers['Shell-Invoke-Key'];
        return realFetch(url, init);
      };
      const width = window.outerWidth;
      const viaApi = await outcome(cmd);
      window.fetch = realFetch;
      const viaEvent = await new Promise((resolve) => {
        const ok = I.transformCallback((value) => resolve({ ok: true, value }), true);
        const err = I.transformCallback((value) => resolve({ ok: false, value }), true);
        window.dispatchEvent(new CustomEvent('__shell_ipc_message__', { detail: JSON.stringify({
          cmd, callback: ok, error: err, invokeKey: key, payload: '{}' }) }));
        setTimeout(() => resolve('no answer'), 10000);
      });
      await sleep(1000);
      const report_ = { origin: self.origin, keyLength: key && key.length, viaApi, viaEvent,
                        width, widthAfter: window.outerWidth };
    )";
    };
    // The unsandboxed hosted page succeeds with the same script on both paths, so a refusal on the
    // sandboxed page comes from its origin and not from the script.
    local.serve("/plain.html",
                HttpReply{200, "text/html", {}, page(attack("plugin:app|version") + R"(
      await report(report_);
      location.href = '/sandboxed.html';
    )")});
    // The CSP sandbox without allow-same-origin gives the document the opaque origin, which
    // self.origin serialises as "null".
    local.serve("/sandboxed.html", HttpReply{200,
                                             "text/html",
                                             {{"Content-Security-Policy", "sandbox allow-scripts"}},
                                             page(attack("plugin:window|internal_toggle_maximize") +
                                                  "await report(report_);")});
    start_program(local.origin() + "/plain.html");

    Json plain = report(local, 0);
    EXPECT_EQ(plain["origin"], local.origin());
    EXPECT_EQ(plain["viaApi"]["value"], "1.0.2") << plain.dump();
    EXPECT_EQ(plain["viaEvent"], Json({{"ok", true}, {"value", "1.0.2"}})) << plain.dump();

    Json sandboxed = report(local, 1);
    EXPECT_EQ(sandboxed["origin"], "null");
    // A 20-character key shows that the capture worked, so the refusals below happen with the real
    // key in hand.
    EXPECT_EQ(sandboxed["keyLength"], 20) << "the page did not read the key: " << sandboxed.dump();
    const std::string refusal = acl("plugin:window|internal_toggle_maximize");
    EXPECT_EQ(sandboxed["viaApi"]["ok"], false) << sandboxed.dump();
    EXPECT_EQ(sandboxed["viaApi"]["value"], refusal) << sandboxed.dump();
    EXPECT_EQ(sandboxed["viaEvent"], Json({{"ok", false}, {"value", refusal}})) << sandboxed.dump();
    EXPECT_EQ(sandboxed["widthAfter"], sandboxed["width"])
        << "the window was maximised: " << sandboxed.dump();
    X11Probe x11(m_display);
    auto window = x11.wait_for_window("TallowCrest", kPatienceMs);
    ASSERT_TRUE(window);
    // The X11 width the test expects of the unmaximised window, checked from outside the page as
    // well.
    EXPECT_EQ(window->width, 1280);
    EXPECT_EQ(end_program(), 0);
}

// A page that listens for its window's close request, then navigates to a plain page: the
// listener went with its document, so a close request ends the program with code 0.
TEST_F(BridgeEndToEnd, AListenerGoesWithItsPageSoTheWindowClosesAfterNavigation) {
    // The listener is the same kind that vetoed the close in the events test; here its page
    // navigates away before the close request.
    LoopbackServer local;
    local.serve("/listen.html", HttpReply{200, "text/html", {}, page(R"(
      await I.invoke('plugin:event|listen', { event: 'shell://close-requested',
                                              target: { kind: 'Window', label: 'main' },
                                              handler: I.transformCallback(() => {}) });
      location.href = '/plain.html';
    )")});
    // The plain page reports after a call through the shell, which reaches the shell after its
    // page's commit; a report straight to the server could outrun the commit.
    local.serve(
        "/plain.html",
        HttpReply{200,
                  "text/html",
                  {},
                  page("await I.invoke('plugin:app|version'); await report({ plain: true });")});
    start_program(local.origin() + "/listen.html");

    // The plain page has committed before the close is requested, so its document, without a
    // listener, is the one in place.
    EXPECT_EQ(report(local, 0)["plain"], true);
    X11Probe x11(m_display);
    auto window = x11.wait_for_window("TallowCrest", kPatienceMs);
    ASSERT_TRUE(window);
    x11.request_close(window->id);
    // Exit code 0 within the patience shows that the close was no longer vetoed.
    EXPECT_EQ(m_program->wait(kPatienceMs), 0) << m_program->output();
}

// A frame of another site floods the bridge with calls under a wrong invoke key, with no user
// action: standard error gets the first few lines of the kind and then one summary per
// interval that counts the rest, and the hosted page's own calls are answered throughout.
TEST_F(BridgeEndToEnd, AFramesWrongKeyFloodWritesABoundedNumberOfLines) {
    // 3000 wrong-key calls, sent 100 at a time in parallel batches, each with a distinct key.
    constexpr int kCalls = 3000;
    LoopbackServer local;
    LoopbackServer other("127.0.0.2");
    // A raw script rather than page(): the frame needs no page API, only fetch to the ipc: scheme.
    other.serve("/flood.html", HttpReply{200, "text/html", {}, R"(<script>
      (async () => {
        for (let i = 0; i < )" + std::to_string(kCalls) + R"(; i += 100) {
          const batch = [];
          for (let j = i; j < i + 100; j++) {
            batch.push(fetch('ipc://localhost/' + encodeURIComponent('plugin:app|version'), {
              method: 'POST', body: '{}',
              headers: { 'Content-Type': 'application/json', 'Shell-Invoke-Key': 'wrong-' + j } })
              .then((r) => r.status, (e) => String(e)));
          }
          await Promise.all(batch);
        }
        parent.postMessage('done', '*');
      })();
      </script>)"});
    // The host page keeps making granted calls every 100 ms until the frame posts "done", and
    // counts those answered during the flood.
    local.serve("/index.html", HttpReply{200, "text/html", {}, page(R"(
      let done = false, during = 0;
      addEventListener('message', (e) => { if (e.data === 'done') done = true; });
      const frame = document.createElement('iframe');
      frame.src = ')" + other.origin() + R"(/flood.html';
      document.body.appendChild(frame);
      while (!done) {
        if ((await outcome('plugin:app|version')).ok) during++;
        await sleep(100);
      }
      await report({ during, after: await outcome('plugin:app|version') });
    )")});
    // Timing starts before launch, so seconds is at least the length of the logging period and the
    // line bound below cannot come out too low.
    const auto started = std::chrono::steady_clock::now();
    start_program(local.origin() + "/index.html");
    Json host = report(local, 0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GT(host["during"].get<int>(), 0) << host.dump();
    EXPECT_EQ(host["after"]["ok"], true) << host.dump();
    EXPECT_EQ(end_program(), 0);

    // Each call is either a line of its own or counted in a summary (the last one written as
    // the program ends); the lines of their own are five per ten seconds at most.
    const std::string log = m_program->output();
    const std::size_t lines = count_of(log, "refused a page call with an invalid invoke key");
    long summed = 0;
    const std::regex summary(
        R"((\d+) more lines like this were left out \(page calls with an invalid invoke key, in 10 s\))");
    // Adds up the counts in every summary line; the capture group holds the number of lines left
    // out.
    for (auto it = std::sregex_iterator(log.begin(), log.end(), summary);
         it != std::sregex_iterator(); ++it) {
        summed += std::stol((*it)[1].str());
    }
    // Each call is accounted for exactly once: for example, 5 lines of their own plus summaries of
    // 2995 make 3000.
    EXPECT_EQ(static_cast<long>(lines) + summed, kCalls) << log;
    // Five lines per ten seconds, for floor(seconds / 10) + 1 intervals plus one more for the
    // interval summarised as the program ends. For a 25 s run the bound is 5 × (1 + 2 + 1) = 20.
    EXPECT_LE(lines, 5 * (1 + static_cast<std::size_t>(seconds / 10) + 1)) << log;
    // The whole output, not just this kind of line, stays under 100 lines despite the 3000 refused
    // calls.
    EXPECT_LT(count_of(log, "\n"), 100u) << log;
}

}  // namespace
}  // namespace tc::testing
