// The shell's page for a hosted address that cannot be loaded, end to end: the real program under
// a private Xvfb with real WebKitGTK, servers on 127.0.0.1 that refuse connections until the test
// lets them listen, and a TLS server whose certificate nothing trusts. The page is read back
// through the test build's trace (its text as shown, whether the bridge's script is in it, where
// Try again lies); the hosted pages report to the test server when they load.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/gui/loopback_server.h"
#include "tests/gui/program_fixture.h"
#include "tests/gui/x11_probe.h"
#include "tests/updater/update_peers.h"

namespace tc::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kPatienceMs = 60000;
const std::string kUnreachable =
    "TallowCrest | TallowCrest can't reach its server. Check your internet connection. | ";
const std::string kNotSecure =
    "TallowCrest | The connection to TallowCrest's server is not secure, so TallowCrest stopped "
    "it. Try another network, or ask your network administrator. | ";

// A hosted page that reports where it is and how long its history is once it has loaded.
HttpReply reporting_page(const std::string& report_to) {
    return HttpReply{200,
                     "text/html; charset=utf-8",
                     {},
                     R"(<!DOCTYPE html><p>ledger</p><script>
addEventListener('load', () => fetch(')" +
                         report_to + R"(/report', {method: 'POST', mode: 'no-cors',
  body: location.href + ' history ' + history.length}));
</script>)"};
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

class ErrorPageGuiTest : public ProgramFixture<> {
protected:
    ErrorPageGuiTest() : ProgramFixture("tc-error-page") {}

    // `prefix` runs the program (`unshare`, for one); the program's path goes last.
    void start_program(const std::string& address, std::vector<std::string> command = {}) {
        ChildEnvironment environment = private_environment();
        environment.insert(environment.end(), {{"TALLOWCREST_TEST_DISTRIBUTION_URL", address},
                                               {"TALLOWCREST_TEST_TRACE_ERROR_PAGE", "1"}});
        command.push_back(TC_PROGRAM);
        m_program = std::make_unique<ChildProcess>(
            command, ChildOptions{.environment = std::move(environment), .merge_output = true});
    }

    bool output_has(const std::string& text, std::size_t times = 1) {
        return wait_until([&] { return count(m_program->output(), text) >= times; }, kPatienceMs);
    }

    // Clicks where the trace last put Try again, until the shell takes it up (`taken_up`):
    // synthetic clicks on a loaded machine are now and then lost before they reach the page.
    void click_try_again(const std::string& taken_up) {
        const std::string marker = "error page main: bridge absent, Try again at ";
        ASSERT_TRUE(output_has(marker)) << m_program->output();
        const std::string log = m_program->output();
        const auto at = log.rfind(marker);
        ASSERT_NE(at, std::string::npos) << log;
        const int x = std::stoi(log.substr(at + marker.size()));
        const int y = std::stoi(log.substr(log.find(',', at + marker.size()) + 1));
        X11Probe x11(m_display);
        ASSERT_TRUE(x11.connected());
        auto window = x11.wait_for_window("TallowCrest", kPatienceMs);
        ASSERT_TRUE(window);
        for (int click = 0; click < 3; ++click) {
            x11.click(window->id, x, y);
            if (wait_until([&] { return count(m_program->output(), taken_up) > 0; }, 20000)) return;
        }
        FAIL() << "Try again was not taken up: " << m_program->output();
    }

    std::optional<int> end_program() {
        kill(m_program->pid(), SIGTERM);
        return m_program->wait(kPatienceMs);
    }
};

TEST_F(ErrorPageGuiTest, UnreachableServerShowsThePageAndTheAppLoadsOnceItAnswers) {
    LoopbackServer server("127.0.0.1", /*listening=*/false);
    server.serve("/app.html", reporting_page(server.origin()));
    const std::string address = server.origin() + "/app.html";
    start_program(address);

    ASSERT_TRUE(output_has("error page main: shows " + kUnreachable +
                           "Could not connect to 127.0.0.1: Connection refused | Try again\n"))
        << m_program->output();
    // The shell's content: none of the bridge's page scripts (and so no invoke key) in it.
    EXPECT_TRUE(output_has("error page main: bridge absent, Try again at ")) << m_program->output();

    // No user action: the next retry finds the server, and the error page's history entry is
    // gone with it, so Back cannot lead to it.
    server.start_listening();
    ASSERT_TRUE(server.wait_for_reports(1, kPatienceMs)) << m_program->output();
    EXPECT_EQ(server.reports()[0], address + " history 1");
    EXPECT_TRUE(output_has("error page main: trying " + address + " again (timer)\n"));
    EXPECT_EQ(end_program(), 0);
}

TEST_F(ErrorPageGuiTest, TryAgainRetriesTheAddressThatFailedNotTheStartAddress) {
    // The start page loads; the address it goes on to fails.
    LoopbackServer start;
    LoopbackServer later("127.0.0.1", /*listening=*/false);
    const std::string failed = later.origin() + "/next.html";
    later.serve("/next.html", reporting_page(later.origin()));
    start.serve("/start.html", HttpReply{200,
                                         "text/html",
                                         {},
                                         "<script>addEventListener('load', () => "
                                         "setTimeout(() => { location.href = '" +
                                             failed + "'; }, 0));</script>"});
    start_program(start.origin() + "/start.html");
    ASSERT_TRUE(output_has("error page main: bridge absent, Try again at ")) << m_program->output();

    ASSERT_NO_FATAL_FAILURE(
        click_try_again("error page main: trying " + failed + " again (user)\n"));
    ASSERT_TRUE(output_has("error page main: unreachable: " + failed, 2)) << m_program->output();

    later.start_listening();
    ASSERT_TRUE(later.wait_for_reports(1, kPatienceMs)) << m_program->output();
    // Start page, then the recovered one: the error page left no entry of its own.
    EXPECT_EQ(later.reports()[0], failed + " history 2");
    const auto paths = start.requested_paths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/start.html"), 1);
    EXPECT_EQ(end_program(), 0);
}

TEST_F(ErrorPageGuiTest, UntrustedCertificateShowsNotSecureAndNeverLoadsThePage) {
    const std::string certificate = (m_dir / "server.pem").string();
    const std::string key = (m_dir / "server.key").string();
    run_ok({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
            "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", certificate, "-days",
            "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    fs::create_directories(m_dir / "served");
    LoopbackServer reports;
    { std::ofstream(m_dir / "served" / "app.html") << reporting_page(reports.origin()).body; }
    UpdateServer tls("https", (m_dir / "served").string(), certificate, key);
    const std::string address = tls.url("/files/app.html");
    start_program(address);

    const std::string reason =
        "The certificate of 127.0.0.1 is not trusted: it is issued by an "
        "unknown authority.";
    ASSERT_TRUE(output_has("error page main: shows " + kNotSecure + reason + " | Try again\n"))
        << m_program->output();
    // Only when asked, and never past the certificate.
    ASSERT_NO_FATAL_FAILURE(
        click_try_again("error page main: trying " + address + " again (user)\n"));
    ASSERT_TRUE(output_has("error page main: not secure: " + address + ": " + reason, 2))
        << m_program->output();
    EXPECT_EQ(count(m_program->output(), "again (timer)"), 0u) << m_program->output();
    EXPECT_TRUE(reports.reports().empty());
    EXPECT_EQ(end_program(), 0);
}

// The network comes back: GIO's monitor (netlink) sees a default route appear, and the page tries
// at once. The program runs in a network namespace of its own, where the test may add the route;
// that takes the rights of root, so elsewhere the test is skipped.
TEST_F(ErrorPageGuiTest, TriesAtOnceWhenTheNetworkComesBack) {
    const std::string namespaced = (m_dir / "namespaced").string();
    { std::ofstream(namespaced) << "#!/bin/sh\nip link set lo up && exec \"$@\"\n"; }
    fs::permissions(namespaced, fs::perms::owner_all);
    ChildProcess probe({"/usr/bin/unshare", "--net", namespaced, "/bin/true"});
    if (probe.wait(kPatienceMs) != 0) GTEST_SKIP() << "no network namespace of our own here";

    // Loopback only: no route out, so no network; 127.0.0.1 refuses.
    const std::string address = "http://127.0.0.1:47001/";
    start_program(address, {"/usr/bin/unshare", "--net", namespaced});
    ASSERT_TRUE(output_has("error page main: bridge absent, Try again at ")) << m_program->output();
    const std::string namespace_file = "/proc/" + std::to_string(m_program->pid()) + "/ns/net";
    ChildProcess route({"/usr/bin/nsenter", "--net=" + namespace_file, "/usr/sbin/ip", "route",
                        "add", "default", "dev", "lo"});
    ASSERT_EQ(route.wait(kPatienceMs), 0) << route.output();
    EXPECT_TRUE(output_has("error page main: trying " + address + " again (network)\n"))
        << m_program->output();
    EXPECT_EQ(end_program(), 0);
}

}  // namespace
}  // namespace tc::testing
