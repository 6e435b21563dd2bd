// The update road end to end: a copy of the real program, installed in a temporary folder
// and started from there with arguments, under a private Xvfb with real WebKitGTK. Its page
// (served from 127.0.0.1) checks for an update against an HTTPS server with a throw-away CA,
// then downloads and installs it with a channel. The package is a small script signed with
// the minisign CLI that records how it was started. The desktop's proxy settings come from
// a private GSettings key file, as GIO reads them for a GNOME session.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/common/child_process.h"
#include "tests/gui/bridge_pages.h"
#include "tests/gui/loopback_server.h"
#include "tests/gui/program_fixture.h"
#include "tests/updater/update_peers.h"

namespace tc::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr int kPatienceMs = 60000;
const std::vector<std::string> kArguments = {"alpha", "two words", "x=1"};

// The page: check, then download_and_install with a channel whose every message is reported
// at once (a synchronous request, so the report is made before the page's script returns).
const char* kCheckPage = R"(
  const checked = await outcome('plugin:updater|check', { timeout: 30000 });
  await report({ step: 'checked', checked });
)";

const char* kUpdatePage = R"(
  const checked = await outcome('plugin:updater|check', { headers: [['X-Page', 'update-test']], timeout: 30000 });
  await report({ step: 'checked', checked });
  if (!checked.ok || checked.value === null) return;
  const channel = I.transformCallback((message) => {
    const request = new XMLHttpRequest();
    request.open('POST', '/report', false);
    request.send(JSON.stringify({ step: 'event', message }));
  });
  const installed = await outcome('plugin:updater|download_and_install', { rid: checked.value.rid, onEvent: channel });
  await report({ step: 'answered', installed });
)";

class UpdateEndToEnd : public ProgramFixture<> {
protected:
    UpdateEndToEnd() : ProgramFixture("tc-update") {}

    void SetUp() override {
        ProgramFixture::SetUp();
        m_peers = &UpdatePeers::get();
        fs::create_directories(m_dir / "cache");
        fs::create_directories(m_dir / "install");
        m_installed = m_dir / "install" / "tallowcrest";
        fs::copy_file(TC_PROGRAM, m_installed);
        fs::permissions(m_installed,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }

    // A "new version": a script that records its own path and arguments, padded past one
    // read's worth of bytes so that the download comes in several chunks.
    std::string new_version_script() const {
        std::string script = "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" +
                             (m_dir / "record").string() + "'\nexit 0\n";
        for (int i = 0; i < 4000; ++i)
            script += "# padding line " + std::to_string(i) + " of the new version\n";
        return script;
    }

    // Serves `package` (its bytes possibly changed after signing) with a manifest; answers
    // the manifest's address.
    // Without a trusted comment, minisign writes its default one.
    std::string publish(const std::string& name, const std::string& package,
                        const std::string& served_bytes,
                        const std::optional<std::string>& trusted_comment = "version:1.1.0") {
        const std::string file = m_peers->served + "/" + name;
        write_file(file, package);
        std::string signature = m_peers->sign(file, m_peers->key, trusted_comment);
        write_file(file, served_bytes);
        m_manifest = Json{{"version", "1.1.0"},
                          {"notes", "Faster ledgers"},
                          {"pub_date", "2024-05-01T12:00:00Z"},
                          {"url", m_peers->https->url("/files/" + name)},
                          {"signature", signature}};
        write_file(m_peers->served + "/" + name + ".json", m_manifest.dump());
        return m_peers->https->url("/files/" + name + ".json");
    }

    void start_program(const std::string& page_url, const std::string& endpoint,
                       const ChildEnvironment& extra = {}) {
        std::vector<std::string> command = {m_installed.string()};
        command.insert(command.end(), kArguments.begin(), kArguments.end());
        ChildEnvironment environment = {
            {"TALLOWCREST_TEST_DISTRIBUTION_URL", page_url},
            {"TALLOWCREST_TEST_UPDATE_ENDPOINT", endpoint},
            {"TALLOWCREST_TEST_UPDATE_PUBKEY", m_peers->key.pubkeyBase64},
            {"TALLOWCREST_TEST_UPDATE_CA_FILE", m_peers->caFile},
            {"TALLOWCREST_TEST_TRACE_RUN_EVENTS", "1"},
            {"XDG_DATA_HOME", (m_dir / "data").string()},
            {"XDG_CACHE_HOME", (m_dir / "cache").string()},
            {"DISPLAY", m_display},
            {"NO_PROXY", "*"},
            {"APPIMAGE", std::nullopt}};
        for (const char* name :
             {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
            environment.emplace_back(name, std::nullopt);
        environment.insert(environment.end(), extra.begin(), extra.end());
        m_program = std::make_unique<ChildProcess>(
            command, ChildOptions{.environment = environment, .merge_output = true});
    }

    // The reports of one step, once `done` holds for the list (bounded wait).
    std::vector<Json> reports_until(LoopbackServer& server,
                                    const std::function<bool(const std::vector<Json>&)>& done) {
        std::vector<Json> all;
        for (int waited = 0; waited < kPatienceMs; waited += 50) {
            all.clear();
            for (const std::string& text : server.reports()) all.push_back(Json::parse(text));
            if (done(all)) return all;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "the page did not report in time; program output:\n"
                      << m_program->output();
        return all;
    }

    // The update files the download left in the cache folder (web view caches are folders).
    std::vector<std::string> leftover_files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir / "cache"))
            if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
        for (const auto& entry : fs::directory_iterator(m_dir / "install"))
            if (entry.path() != m_installed) names.push_back(entry.path().filename().string());
        return names;
    }

    // The new version ran (its record appears) with the old program's arguments.
    void expect_restarted_with_the_arguments() const {
        const fs::path record = m_dir / "record";
        for (int i = 0; i < 200 && !fs::exists(record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::string expected = m_installed.string() + "\n";
        for (const std::string& argument : kArguments) expected += argument + "\n";
        EXPECT_EQ(read_file(record.string()), expected)
            << "the new version was not started with the old arguments";
    }

    void expect_check_answer(const Json& checked) {
        ASSERT_TRUE(checked["ok"]) << checked.dump();
        const Json& update = checked["value"];
        EXPECT_TRUE(update["rid"].is_number_unsigned()) << update.dump();
        EXPECT_EQ(update["currentVersion"], "1.0.2");
        EXPECT_EQ(update["version"], "1.1.0");
        EXPECT_EQ(update["date"], "2024-05-01T12:00:00Z");
        EXPECT_EQ(update["body"], "Faster ledgers");
        EXPECT_EQ(update["rawJson"], m_manifest);
    }

    // Runs the update page for a package whose install must be refused with `error`: the page
    // hears the refusal, the program stays byte for byte and keeps running (and then ends as
    // usual), the new version never ran, and nothing is left. Answers the page's reports.
    std::vector<Json> expect_refused(const std::string& endpoint, const std::string& error) {
        const std::string original = read_file(m_installed.string());
        LoopbackServer pages;
        pages.serve("/update.html", HttpReply{200, "text/html", {}, page(kUpdatePage)});
        start_program(pages.origin() + "/update.html", endpoint);
        std::vector<Json> reports = reports_until(pages, [](const std::vector<Json>& r) {
            return !r.empty() && r.back()["step"] == "answered";
        });
        if (reports.empty()) return reports;
        expect_check_answer(reports[0]["checked"]);
        const Json& answer = reports.back()["installed"];
        EXPECT_FALSE(answer["ok"]) << answer.dump();
        const Json& text = answer["value"];
        EXPECT_NE((text.is_string() ? text.get<std::string>() : text.dump()).find(error),
                  std::string::npos)
            << answer.dump();

        EXPECT_EQ(read_file(m_installed.string()), original);
        EXPECT_FALSE(fs::exists(m_dir / "record"));
        EXPECT_TRUE(leftover_files().empty());
        EXPECT_TRUE(m_program->running()) << m_program->output();
        kill(m_program->pid(), SIGTERM);
        EXPECT_EQ(m_program->wait(kPatienceMs), 0) << m_program->output();
        return reports;
    }

    UpdatePeers* m_peers = nullptr;
    fs::path m_installed;
    Json m_manifest;
};

std::vector<Json> events_of(const std::vector<Json>& reports) {
    std::vector<Json> events;
    for (const Json& r : reports)
        if (r["step"] == "event") events.push_back(r["message"]);
    return events;
}

// Started, then Progress chunks that add up to `length`.
void expect_progress(const std::vector<Json>& events, std::uint64_t length) {
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], Json({{"event", "Started"}, {"data", {{"contentLength", length}}}}));
    std::uint64_t sum = 0;
    size_t chunks = 0;
    for (size_t i = 1; i < events.size() && events[i]["event"] == "Progress"; ++i, ++chunks)
        sum += events[i]["data"]["chunkLength"].get<std::uint64_t>();
    EXPECT_EQ(sum, length);
    EXPECT_GT(chunks, 1u) << "the package came in one chunk; the order of chunks went untested";
}

TEST_F(UpdateEndToEnd, CheckThenDownloadAndInstallRestartsTheNewVersionWithTheArguments) {
    const std::string package = new_version_script();
    const std::string endpoint = publish("new-version.sh", package, package);
    LoopbackServer pages;
    pages.serve("/update.html", HttpReply{200, "text/html", {}, page(kUpdatePage)});
    start_program(pages.origin() + "/update.html", endpoint);

    // The old program ends on its own once the new one runs: the exit clean-up, no exit event.
    std::optional<int> code = m_program->wait(kPatienceMs);
    const std::string output = m_program->output();
    EXPECT_EQ(code, 0) << output;
    EXPECT_EQ(output.find("run event: exit\n"), std::string::npos) << output;

    std::vector<Json> reports =
        reports_until(pages, [](const std::vector<Json>& r) { return !r.empty(); });
    ASSERT_FALSE(reports.empty());
    expect_check_answer(reports[0]["checked"]);

    std::vector<Json> events = events_of(reports);
    expect_progress(events, package.size());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), Json({{"event", "Finished"}})) << "the last event the page heard";

    EXPECT_EQ(read_file(m_installed.string()), package);
    EXPECT_NE(fs::status(m_installed).permissions() & fs::perms::owner_exec, fs::perms::none);
    expect_restarted_with_the_arguments();
    EXPECT_TRUE(leftover_files().empty());
}

// A program started from another AppImage's environment inherits APPIMAGE and APPDIR: the
// update replaces this program, never the file those name.
TEST_F(UpdateEndToEnd, AnInheritedAppImageIsLeftAloneAndTheProgramItselfIsReplaced) {
    const std::string package = new_version_script();
    const std::string endpoint = publish("appimage-case.sh", package, package, std::nullopt);
    const fs::path other = m_dir / "Other-x86_64.AppImage";
    const std::string other_bytes = read_file(TC_PROGRAM);  // a runnable program of this machine
    write_file(other.string(), other_bytes, 0755);
    fs::create_directories(m_dir / "other-mount");
    LoopbackServer pages;
    pages.serve("/update.html", HttpReply{200, "text/html", {}, page(kUpdatePage)});
    start_program(pages.origin() + "/update.html", endpoint,
                  {{"APPIMAGE", other.string()}, {"APPDIR", (m_dir / "other-mount").string()}});

    std::optional<int> code = m_program->wait(kPatienceMs);
    EXPECT_EQ(code, 0) << m_program->output();
    std::vector<Json> reports =
        reports_until(pages, [](const std::vector<Json>& r) { return !r.empty(); });
    ASSERT_FALSE(reports.empty());
    expect_check_answer(reports[0]["checked"]);

    EXPECT_EQ(read_file(other.string()), other_bytes) << "the other AppImage was changed";
    EXPECT_EQ(read_file(m_installed.string()), package) << "the program itself was not replaced";
    expect_restarted_with_the_arguments();
    EXPECT_TRUE(leftover_files().empty());
}

TEST_F(UpdateEndToEnd, AFlippedPackageByteIsRefusedAndLeavesNothing) {
    const std::string package = new_version_script();
    std::string tampered = package;
    tampered[tampered.size() / 2] ^= 0x01;
    std::vector<Json> reports =
        expect_refused(publish("tampered.sh", package, tampered), "signature");
    ASSERT_FALSE(reports.empty());

    // Every byte arrived, but the package was never announced as finished.
    std::vector<Json> events = events_of(reports);
    expect_progress(events, tampered.size());
    for (const Json& event : events) EXPECT_NE(event["event"], "Finished");
}

// A package whose interpreter does not exist passes every check but cannot start: the program
// stays byte for byte, keeps running, and neither file is left.
TEST_F(UpdateEndToEnd, ASignedPackageThatCannotStartIsRefusedAndTheProgramKeepsRunning) {
    std::string package = "#!/nonexistent/interpreter\n";
    for (int i = 0; i < 4000; ++i) package += "# padding line " + std::to_string(i) + "\n";
    std::vector<Json> events = events_of(expect_refused(
        publish("no-interpreter.sh", package, package), "the new program could not be started"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), Json({{"event", "Finished"}})) << "the package did not verify";
}

// With no proxy variables, the check goes through the proxy the desktop's settings name; the
// page itself is exempt there, so only the update service's request reaches the proxy.
TEST_F(UpdateEndToEnd, TheCheckUsesTheDesktopsProxy) {
    const std::string package = new_version_script();
    const std::string endpoint = publish("desktop-proxy.sh", package, package);
    const fs::path log = m_dir / "proxy.log";
    UpdateServer proxy("proxy", log.string());
    LoopbackServer pages;
    pages.serve("/check.html", HttpReply{200, "text/html", {}, page(kCheckPage)});
    const std::string page_host = pages.origin().substr(std::string("http://").size());
    fs::create_directories(m_dir / "config/glib-2.0/settings");
    write_file((m_dir / "config/glib-2.0/settings/keyfile").string(),
               "[system/proxy]\nmode='manual'\nignore-hosts=['" + page_host +
                   "']\n\n[system/proxy/https]\nhost='127.0.0.1'\nport=" +
                   std::to_string(proxy.port()) + "\n");
    start_program(pages.origin() + "/check.html", endpoint,
                  {{"NO_PROXY", std::nullopt},
                   {"no_proxy", std::nullopt},
                   {"XDG_CURRENT_DESKTOP", "GNOME"},
                   {"GSETTINGS_BACKEND", "keyfile"},
                   {"XDG_CONFIG_HOME", (m_dir / "config").string()}});

    std::vector<Json> reports =
        reports_until(pages, [](const std::vector<Json>& r) { return !r.empty(); });
    ASSERT_FALSE(reports.empty());
    expect_check_answer(reports[0]["checked"]);
    EXPECT_EQ(read_file(log.string()),
              "CONNECT 127.0.0.1:" + std::to_string(m_peers->https->port()) + " HTTP/1.1\n");
}

}  // namespace
}  // namespace tc::testing
