// Files that hosted pages offer, end to end: the real program under a private Xvfb with real
// WebKitGTK, pages and files served from 127.0.0.1 (and 127.0.0.2 as another site), and a private
// home whose user-dirs.dirs names the Download folder. The notice is read back from the widget
// tree through the test build's trace.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "tests/gui/loopback_server.h"
#include "tests/gui/private_display.h"
#include "tests/gui/program_fixture.h"
#include "tests/gui/x11_probe.h"

namespace tc::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kPatienceMs = 60000;
const std::string kUsersBytes = "date,amount\n2026-01-05,12.50\n";
const std::string kServedBytes = "date,amount\n2026-12-13,99.00\n2026-12-13,1.00\n";

HttpReply attachment(const std::string& name, const std::string& bytes,
                     const std::string& type = "text/csv") {
    return HttpReply{
        200, type, {{"Content-Disposition", "attachment; filename=\"" + name + "\""}}, bytes};
}

HttpReply html(const std::string& body) {
    return HttpReply{200, "text/html; charset=utf-8", {}, body};
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class DownloadGuiTest : public ProgramFixture<> {
protected:
    DownloadGuiTest() : ProgramFixture("tc-download") {}

    void SetUp() override {
        ProgramFixture::SetUp();
        m_home = m_dir / "home";
        m_downloads = m_home / "Saved files";
        fs::create_directories(m_home / ".config");
        std::ofstream(m_home / ".config" / "user-dirs.dirs")
            << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Saved files\"\n";
    }

    void start_program(const std::string& page) {
        m_server.serve("/page.html", html(page));
        const std::vector<std::pair<std::string, std::string>> variables = {
            {"TALLOWCREST_TEST_DISTRIBUTION_URL", m_server.origin() + "/page.html"},
            {"TALLOWCREST_TEST_TRACE_DOWNLOADS", "1"},
            {"HOME", m_home.string()},
            {"XDG_CONFIG_HOME", (m_home / ".config").string()},
            {"XDG_DATA_HOME", (m_home / ".local/share").string()},
            {"XDG_CACHE_HOME", (m_home / ".cache").string()},
            {"XDG_STATE_HOME", (m_home / ".local/state").string()},
            {"DISPLAY", m_display}};
        ChildEnvironment environment(variables.begin(), variables.end());
        // As root, permission bits bind only without the override capabilities: the program runs
        // without them, as a user's would.
        std::vector<std::string> command = {TC_PROGRAM};
        if (geteuid() == 0) {
            command = {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search",
                       "--inh-caps=-dac_override,-dac_read_search", "--", TC_PROGRAM};
        }
        m_program = std::make_unique<ChildProcess>(
            command, ChildOptions{.environment = std::move(environment), .merge_output = true});
    }

    bool output_has(const std::string& text, int timeout_ms = kPatienceMs) {
        return wait_until([&] { return m_program->output().find(text) != std::string::npos; },
                          timeout_ms);
    }

    // Every file of the private home with its bytes, but the web view's own data and caches.
    std::map<std::string, std::string> home_files() {
        std::map<std::string, std::string> files;
        for (auto it = fs::recursive_directory_iterator(m_home);
             it != fs::recursive_directory_iterator(); ++it) {
            const std::string relative = fs::relative(it->path(), m_home).string();
            // The spell checker's personal word lists (.config/enchant) are the web view's too.
            if (relative == ".local" || relative.rfind(".local/share", 0) == 0 ||
                relative.rfind(".cache", 0) == 0 || relative.rfind(".config/enchant", 0) == 0)
                continue;
            files[relative] = it->is_regular_file() ? read_file(it->path()) : "<" + relative + ">";
        }
        return files;
    }

    std::map<std::string, std::string> saved_files() {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(m_downloads)) {
            files[entry.path().filename().string()] = read_file(entry.path());
        }
        return files;
    }

    std::optional<int> end_program() {
        kill(m_program->pid(), SIGTERM);
        return m_program->wait(kPatienceMs);
    }

    fs::path m_home;
    fs::path m_downloads;
    LoopbackServer m_server;
};

TEST_F(DownloadGuiTest, SameNameAttachmentKeepsTheUsersFileAndSavesUnderAFreeName) {
    fs::create_directories(m_downloads);
    std::ofstream(m_downloads / "export.csv") << kUsersBytes;
    m_server.serve("/export.csv", attachment("export.csv", kServedBytes));
    // The desktop's handler for CSV files: a script that notes what it was asked to open.
    const fs::path probe = m_dir / "open-probe";
    std::ofstream(probe) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << (m_dir / "opened").string()
                         << "'\n";
    fs::permissions(probe, fs::perms::owner_all);
    fs::create_directories(m_home / ".local/share/applications");
    std::ofstream(m_home / ".local/share/applications/tc-open-probe.desktop")
        << "[Desktop Entry]\nType=Application\nName=Open probe\nExec=" << probe.string()
        << " %f\nMimeType=text/csv;\n";
    std::ofstream(m_home / ".config/mimeapps.list")
        << "[Default Applications]\ntext/csv=tc-open-probe.desktop\n";
    const auto before = home_files();
    start_program(
        "<script>addEventListener('load', () => { location.href = '/export.csv'; });</script>");

    ASSERT_TRUE(output_has(
        "download notice main: Saved “export (1).csv” in “Saved files” [Open] [Show in folder]\n"))
        << m_program->output();
    EXPECT_EQ(saved_files(), (std::map<std::string, std::string>{
                                 {"export.csv", kUsersBytes}, {"export (1).csv", kServedBytes}}));
    // Nothing else in the home changed.
    auto after = home_files();
    after.erase("Saved files/export (1).csv");
    EXPECT_EQ(after, before);

    // Open hands the saved file to the desktop's handler.
    ASSERT_TRUE(output_has("download notice main: Open at ")) << m_program->output();
    const std::string log = m_program->output();
    const std::size_t at =
        log.rfind("download notice main: Open at ") + std::strlen("download notice main: Open at ");
    const int x = std::atoi(log.c_str() + at);
    const int y = std::atoi(log.c_str() + log.find(',', at) + 1);
    X11Probe x11(m_display);
    ASSERT_TRUE(x11.connected());
    auto window = x11.wait_for_window("TallowCrest", kPatienceMs);
    ASSERT_TRUE(window);
    x11.click(window->id, x, y);
    EXPECT_TRUE(wait_until(
        [&] { return read_file(m_dir / "opened") == (m_downloads / "export (1).csv").string(); },
        kPatienceMs))
        << read_file(m_dir / "opened") << "\n"
        << m_program->output();

    // The notice makes room again on its own.
    EXPECT_TRUE(output_has("download notice main gone: Saved “export (1).csv”", 20000))
        << m_program->output();
    EXPECT_EQ(end_program(), 0);
}

TEST_F(DownloadGuiTest, FileTypesThatCannotBeShownAreSavedInsteadOfDropped) {
    // No Content-Disposition: the names come from the addresses. The page's own script follows
    // the link; one program per file, so that no navigation overtakes another.
    static const struct {
        const char* path;
        const char* type;
        const char* name;
    } cases[] = {
        {"/files/archive.zip", "application/zip", "archive.zip"},
        {"/files/ledger.bin", "application/octet-stream", "ledger.bin"},
        {"/files/q4.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
         "q4.xlsx"},
    };
    const auto before = home_files();
    std::map<std::string, std::string> expected;
    for (const auto& c : cases) {
        const std::string bytes = std::string("PK\x03\x04", 4) + c.name;
        m_server.serve(c.path, HttpReply{200, c.type, {}, bytes});
        start_program(std::string("<a id=\"link\" href=\"") + c.path + R"(">file</a>
          <script>addEventListener('load', () => document.getElementById('link').click());</script>)");
        EXPECT_TRUE(output_has(std::string("download notice main: Saved “") + c.name +
                               "” in “Saved files” [Open] [Show in folder]\n"))
            << m_program->output();
        EXPECT_EQ(end_program(), 0);
        expected[c.name] = bytes;
    }
    EXPECT_EQ(saved_files(), expected);
    // The Download folder was created; nothing else in the home was written.
    auto after = home_files();
    after.erase("Saved files");
    for (const auto& c : cases) after.erase(std::string("Saved files/") + c.name);
    EXPECT_EQ(after, before);
}

// The way web apps export what they computed: bytes made by the page's script, saved through a
// link with a download attribute that the script clicks.
TEST_F(DownloadGuiTest, BytesTheTopDocumentMakesAreSavedUnderTheNameItGives) {
    start_program(R"(<script>addEventListener('load', () => {
        const a = document.createElement('a');
        a.href = URL.createObjectURL(new Blob(['id,total\n7,19.99\n'], { type: 'text/csv' }));
        a.download = '../invoices/.report.csv';
        document.body.appendChild(a);
        a.click();
      });</script>)");
    ASSERT_TRUE(output_has(
        "download notice main: Saved “report.csv” in “Saved files” [Open] [Show in folder]\n"))
        << m_program->output();
    EXPECT_EQ(saved_files(),
              (std::map<std::string, std::string>{{"report.csv", "id,total\n7,19.99\n"}}));
    EXPECT_FALSE(fs::exists(m_home / "invoices"));
    EXPECT_EQ(end_program(), 0);
}

TEST_F(DownloadGuiTest, AFrameOfAnotherSiteDownloadsOnlyRightAfterAUserActionInIt) {
    fs::create_directories(m_downloads);
    std::ofstream(m_downloads / "export.csv") << kUsersBytes;
    LoopbackServer other("127.0.0.2");
    other.serve("/export.csv", attachment("export.csv", kServedBytes));
    other.serve("/clicked.csv", attachment("export.csv", "clicked\n"));
    // With no user action the frame navigates itself to an attachment, then clicks a link with a
    // download attribute to bytes it made; a link filling the frame is left for the user.
    other.serve("/frame.html", html(R"(<body style="margin:0">
      <a href="/clicked.csv" style="display:block;width:400px;height:300px">download</a>
      <script>
        const a = document.createElement('a');
        a.href = URL.createObjectURL(new Blob(['made by the frame']));
        a.download = 'export.csv';
        document.body.appendChild(a);
        a.click();
        setTimeout(() => { location.href = '/export.csv'; }, 500);
      </script></body>)"));
    start_program("<body style=\"margin:0\"><iframe src=\"" + other.origin() +
                  "/frame.html\" style=\"border:0;width:400px;height:300px\"></iframe></body>");

    ASSERT_TRUE(output_has("download refused: a frame offered blob:" + other.origin() + "/"))
        << m_program->output();
    ASSERT_TRUE(output_has("download refused: a frame offered " + other.origin() +
                           "/export.csv without a user action\n"))
        << m_program->output();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(saved_files(), (std::map<std::string, std::string>{{"export.csv", kUsersBytes}}));
    EXPECT_EQ(m_program->output().find("download notice"), std::string::npos)
        << m_program->output();

    // A user's click in the frame: its download is saved, beside the user's file.
    X11Probe x11(m_display);
    ASSERT_TRUE(x11.connected());
    auto window = x11.wait_for_window("TallowCrest", kPatienceMs);
    ASSERT_TRUE(window);
    x11.click(window->id, 200, 150);
    ASSERT_TRUE(output_has("download notice main: Saved “export (1).csv” in “Saved files”"))
        << m_program->output();
    EXPECT_EQ(saved_files(), (std::map<std::string, std::string>{{"export.csv", kUsersBytes},
                                                                 {"export (1).csv", "clicked\n"}}));
    EXPECT_EQ(end_program(), 0);
}

TEST_F(DownloadGuiTest, AnUnwritableFolderShowsTheFailureAndLeavesNothingBehind) {
    fs::create_directories(m_downloads);
    std::ofstream(m_downloads / "export.csv") << kUsersBytes;
    fs::permissions(m_downloads, fs::perms::owner_read | fs::perms::owner_exec);
    m_server.serve("/export.csv", attachment("export.csv", kServedBytes));
    start_program(
        "<script>addEventListener('load', () => { location.href = '/export.csv'; });</script>");

    ASSERT_TRUE(output_has("download notice main: Could not save “export.csv”: the folder “" +
                           m_downloads.string() + "” cannot be written (Permission denied)\n"))
        << m_program->output();
    fs::permissions(m_downloads, fs::perms::owner_all);
    EXPECT_EQ(saved_files(), (std::map<std::string, std::string>{{"export.csv", kUsersBytes}}));
    EXPECT_EQ(end_program(), 0);
}

}  // namespace
}  // namespace tc::testing
