// Files that hosted pages offer, end to end: the real program under a private Xvfb with real
// WebKitGTK, pages and files served from 127.0.0.1 (and 127.0.0.2 as another site), and a private
// home whose user-dirs.dirs names the Download folder. The notice is read back from the widget
// tree through the test build's trace, and its buttons clicked through the X server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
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

    void start_program(const std::string& page, bool own_process_group = false) {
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
            command, ChildOptions{.environment = std::move(environment),
                                  .merge_output = true,
                                  .own_process_group = own_process_group});
    }

    // Where the notice's button `name` lies in the window, by the trace's latest line for it.
    std::optional<std::pair<int, int>> place_of(const std::string& name) {
        const std::string log = m_program->output();
        const std::string line = "download notice main: " + name + " at ";
        const std::size_t at = log.rfind(line);
        if (at == std::string::npos) return std::nullopt;
        const char* text = log.c_str() + at + line.size();
        return std::pair(std::atoi(text), std::atoi(std::strchr(text, ',') + 1));
    }

    // Where `text` first appears in the output from `from` on, waiting for it.
    std::optional<std::size_t> offset_of(const std::string& text, std::size_t from = 0) {
        std::size_t at = std::string::npos;
        wait_until(
            [&] {
                at = m_program->output().find(text, from);
                return at != std::string::npos;
            },
            kPatienceMs);
        if (at == std::string::npos) return std::nullopt;
        return at;
    }

    // Clicks the notice's button `name` once the buttons take clicks again after the change
    // the trace shows at offset `changed`.
    bool click_when_ready(const std::string& name, std::size_t changed) {
        if (!offset_of("download notice main: buttons take clicks", changed)) return false;
        const auto place = place_of(name);
        if (!place) return false;
        click(*place);
        return true;
    }

    void click(std::pair<int, int> place) {
        if (!m_x11) m_x11 = std::make_unique<X11Probe>(m_display);
        ASSERT_TRUE(m_x11->connected());
        auto window = m_x11->wait_for_window("TallowCrest", kPatienceMs);
        ASSERT_TRUE(window);
        m_x11->click(window->id, place.first, place.second);
    }

    // The hosted page holding `other`'s /frame.html over its top left 400 x 300 pixels; the main
    // window once the frame was asked for.
    std::optional<WindowFacts> start_with_frame(X11Probe& x11, LoopbackServer& other) {
        start_program("<body style=\"margin:0\"><iframe src=\"" + other.origin() +
                      "/frame.html\" style=\"border:0;width:400px;height:300px\"></iframe></body>");
        auto window = x11.wait_for_window("TallowCrest", kPatienceMs);
        const bool framed = wait_until(
            [&] {
                auto paths = other.requested_paths();
                return std::find(paths.begin(), paths.end(), "/frame.html") != paths.end();
            },
            kPatienceMs);
        return framed ? window : std::nullopt;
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

    // The Download folder's names, hidden ones too.
    std::set<std::string> download_names() {
        std::set<std::string> names;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(m_downloads, ignored))
            names.insert(entry.path().filename().string());
        return names;
    }

    // Whether a running download's bytes arrive, in WebKit's own file beside the part file.
    bool writing_bytes() {
        for (const auto& name : download_names()) {
            std::error_code ignored;
            if (name.ends_with(".wkdownload") && fs::file_size(m_downloads / name, ignored) > 0 &&
                !ignored)
                return true;
        }
        return false;
    }

    void TearDown() override {
        m_x11.reset();
        ProgramFixture::TearDown();
    }

    fs::path m_home;
    fs::path m_downloads;
    LoopbackServer m_server;
    std::unique_ptr<X11Probe> m_x11;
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

    ASSERT_TRUE(output_has("download notice main: Saved “export (1).csv” in “Saved files” | From " +
                           m_server.origin() + " [Open] [Show in folder]\n"))
        << m_program->output();
    EXPECT_EQ(saved_files(), (std::map<std::string, std::string>{
                                 {"export.csv", kUsersBytes}, {"export (1).csv", kServedBytes}}));
    // Nothing else in the home changed.
    auto after = home_files();
    after.erase("Saved files/export (1).csv");
    EXPECT_EQ(after, before);

    // Open hands the saved file to the desktop's handler, but not in the button's first second:
    // a click that lands on it as it appears is taken as meant for what was there before.
    const std::size_t saved_at = m_program->output().find("download notice main: Saved");
    ASSERT_TRUE(output_has("download notice main: Open at ")) << m_program->output();
    auto open = place_of("Open");
    ASSERT_TRUE(open) << m_program->output();
    click(*open);
    const bool clicked_in_time =
        m_program->output().find("buttons take clicks", saved_at) == std::string::npos;
    ASSERT_TRUE(clicked_in_time) << "the test clicked too late to judge\n" << m_program->output();
    ASSERT_TRUE(output_has("download notice main: buttons take clicks")) << m_program->output();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(fs::exists(m_dir / "opened")) << "a click in the first second opened the file";
    open = place_of("Open");
    ASSERT_TRUE(open) << m_program->output();
    click(*open);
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
        {"/files/ledger.dat", "application/octet-stream", "ledger.dat"},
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
                               "” in “Saved files” | From " + m_server.origin() +
                               " [Open] [Show in folder]\n"))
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
    ASSERT_TRUE(output_has("download notice main: Saved “report.csv” in “Saved files” | From " +
                           m_server.origin() + " [Open] [Show in folder]\n"))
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
    ASSERT_TRUE(output_has("download notice main: Saved “export (1).csv” in “Saved files” | From " +
                           other.origin() + " [Open] [Show in folder]\n"))
        << m_program->output();
    EXPECT_EQ(saved_files(), (std::map<std::string, std::string>{{"export.csv", kUsersBytes},
                                                                 {"export (1).csv", "clicked\n"}}));
    EXPECT_EQ(end_program(), 0);
}

// A frame the user pressed once, on plain text, sends the whole window to an attachment a
// while later: the user started nothing, so nothing is saved.
TEST_F(DownloadGuiTest, AFramesDelayedTopNavigationSavesNothing) {
    LoopbackServer other("127.0.0.2");
    other.serve("/late.csv", attachment("late.csv", kServedBytes));
    other.serve("/frame.html", html(R"(<body style="margin:0">
      <p style="width:400px;height:300px;margin:0">Plain text to press on.</p>
      <script>
        addEventListener('pointerdown', () => {
          fetch('/report', { method: 'POST', body: 'pressed' });
          setTimeout(() => { top.location = '/late.csv'; }, 3000);
        }, { once: true });
      </script></body>)"));
    X11Probe x11(m_display);
    ASSERT_TRUE(x11.connected());
    auto window = start_with_frame(x11, other);
    ASSERT_TRUE(window) << m_program->output();
    ASSERT_TRUE(wait_until(
        [&] {
            x11.click(window->id, 200, 150);
            return other.wait_for_reports(1, 500);
        },
        kPatienceMs));

    ASSERT_TRUE(output_has("download refused: a frame offered " + other.origin() +
                           "/late.csv without a user action\n"))
        << m_program->output();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_FALSE(fs::exists(m_downloads) && !fs::is_empty(m_downloads));
    EXPECT_EQ(m_program->output().find("download notice"), std::string::npos)
        << m_program->output();
    EXPECT_EQ(end_program(), 0);
}

// One click in a frame that starts six downloads at once: one file.
TEST_F(DownloadGuiTest, OneClickInAFrameSavesOneFile) {
    LoopbackServer other("127.0.0.2");
    for (int i = 1; i <= 6; ++i) {
        const std::string name = "part" + std::to_string(i) + ".csv";
        other.serve("/" + name, attachment(name, "part " + std::to_string(i)));
    }
    other.serve("/frame.html", html(R"(<body style="margin:0">
      <button style="width:400px;height:300px">Export</button>
      <script>
        document.querySelector('button').addEventListener('click', () => {
          for (let i = 1; i <= 6; ++i) {
            const frame = document.createElement('iframe');
            frame.style.display = 'none';
            frame.src = '/part' + i + '.csv';
            document.body.appendChild(frame);
          }
        });
      </script></body>)"));
    X11Probe x11(m_display);
    ASSERT_TRUE(x11.connected());
    auto window = start_with_frame(x11, other);
    ASSERT_TRUE(window) << m_program->output();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x11.click(window->id, 200, 150);

    ASSERT_TRUE(output_has("download notice main: Saved “part1.csv” in “Saved files”"))
        << m_program->output();
    ASSERT_TRUE(output_has("download refused: a frame offered " + other.origin() +
                           "/part6.csv without a user action\n"))
        << m_program->output();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(saved_files(), (std::map<std::string, std::string>{{"part1.csv", "part 1"}}));
    EXPECT_EQ(end_program(), 0);
}

TEST_F(DownloadGuiTest, AnUnwritableFolderShowsTheFailureAndLeavesNothingBehind) {
    fs::create_directories(m_downloads);
    std::ofstream(m_downloads / "export.csv") << kUsersBytes;
    fs::permissions(m_downloads, fs::perms::owner_read | fs::perms::owner_exec);
    m_server.serve("/export.csv", attachment("export.csv", kServedBytes));
    start_program(
        "<script>addEventListener('load', () => { location.href = '/export.csv'; });</script>");

    ASSERT_TRUE(output_has(
        "download notice main: Could not save “export.csv”: the folder “" + m_downloads.string() +
        "” cannot be written (Permission denied) | From " + m_server.origin() + "\n"))
        << m_program->output();
    fs::permissions(m_downloads, fs::perms::owner_all);
    EXPECT_EQ(saved_files(), (std::map<std::string, std::string>{{"export.csv", kUsersBytes}}));
    EXPECT_EQ(end_program(), 0);
}

TEST_F(DownloadGuiTest, FilesThatRunCodeAreOfferedOnlyInTheirFolderWithAWarning) {
    std::string elf(
        "\x7f"
        "ELF\x02\x01\x01",
        7);
    elf.resize(16, '\0');
    elf += std::string("\x02\x00\x3e\x00\x01\x00\x00\x00", 8);  // an x86-64 program
    elf.resize(64, '\0');
    static const struct {
        const char* name;
        const char* type;
        const char* bytes;
        bool runs_code;
    } cases[] = {
        {"invoice.exe", "application/octet-stream", "MZ\x90", true},
        {"install.sh", "text/plain", "#!/bin/sh\necho hello\n", true},
        {"tool", "application/octet-stream", nullptr, true},  // the ELF bytes alone tell it
        {"setup.pdf", "application/x-msdownload", "%PDF-1.7\n", true},  // the server's word
        {"report.csv", "text/csv", "date,amount\n", false},
    };
    std::string clicks;
    std::map<std::string, std::string> expected;
    for (const auto& c : cases) {
        const std::string bytes = c.bytes ? c.bytes : elf;
        m_server.serve(std::string("/files/") + c.name, attachment(c.name, bytes, c.type));
        expected[c.name] = bytes;
        clicks += std::string("await turn(") + std::to_string(&c - cases) + "); click('/files/" +
                  c.name + "');\n";
    }
    // WebKit drops a download it has not begun when the next one starts, so the page clicks
    // the next link only once the test saw the previous download begin.
    std::atomic<int> turns_given = 1;
    m_server.route("/turn", [&turns_given](const HttpRequest& request) {
        const int asked = std::atoi(request.path.substr(request.path.find('?') + 1).c_str());
        return HttpReply{200, "text/plain", {}, asked < turns_given ? "go" : "wait"};
    });
    // Links with a download attribute that the top document's own script clicks.
    start_program(R"(<script>
      const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
      async function turn(i) {
        while ((await (await fetch('/turn?' + i)).text()) !== 'go') await sleep(50);
      }
      function click(path) {
        const a = document.createElement('a');
        a.href = path;
        a.download = '';
        document.body.appendChild(a);
        a.click();
      }
      addEventListener('load', async () => {)" +
                  clicks + "});</script>");

    for (const auto& c : cases) {
        ASSERT_TRUE(output_has(std::string("download notice main: Downloading “") + c.name + "”"))
            << c.name << "\n"
            << m_program->output();
        ++turns_given;
    }
    for (const auto& c : cases) {
        const std::string saved = std::string("download notice main: Saved “") + c.name +
                                  "” in “Saved files” | From " + m_server.origin();
        EXPECT_TRUE(output_has(saved + (c.runs_code ? " | Files of this kind can run programs and "
                                                      "change your computer. Open it from its "
                                                      "folder only if you trust the site it came "
                                                      "from. [Show in folder]\n"
                                                    : " [Open] [Show in folder]\n")))
            << c.name << "\n"
            << m_program->output();
    }
    EXPECT_EQ(saved_files(), expected);
    EXPECT_EQ(end_program(), 0);
}

// A response that never ends, written a little at a time.
LoopbackServer::Chunks endless_bytes() {
    return [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return std::optional<std::string>(std::string(64 * 1024, 'x'));
    };
}

const char* kEndlessPage = R"(<body style="margin:0">
  <a id="link" href="/endless.csv" download style="display:block;width:600px;height:400px">get</a>
  <script>addEventListener('load', () => document.getElementById('link').click());</script>
  </body>)";

TEST_F(DownloadGuiTest, CancelAndClosingTheNoticeStopARunningDownloadAndLeaveNothing) {
    m_server.stream("/endless.csv", attachment("endless.csv", ""), endless_bytes());
    const auto before = home_files();
    const std::string running =
        "download notice main: Downloading “endless.csv”… | From " + m_server.origin();
    const auto writing = [&] { return writing_bytes(); };
    const auto stopped = [&] {
        return wait_until([&] { return m_server.open_streams() == 0 && download_names().empty(); },
                          kPatienceMs);
    };
    start_program(kEndlessPage);

    // Cancel.
    auto changed = offset_of(running + " [Cancel]\n");
    ASSERT_TRUE(changed) << m_program->output();
    ASSERT_TRUE(wait_until(writing, kPatienceMs)) << m_program->output();
    ASSERT_TRUE(click_when_ready("Cancel", *changed)) << m_program->output();
    changed = offset_of("download notice main: Cancelled: “endless.csv” was not saved | From " +
                        m_server.origin() + "\n");
    ASSERT_TRUE(changed) << m_program->output();
    EXPECT_TRUE(stopped()) << m_server.open_streams()
                           << " streams, files: " << download_names().size();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(download_names().empty());

    // The notice's Close, then a download the user starts, closed while it runs.
    ASSERT_TRUE(click_when_ready("Close", *changed)) << m_program->output();
    changed = offset_of("download notice main gone: Cancelled");
    ASSERT_TRUE(changed) << m_program->output();
    click({300, 200});
    changed = offset_of(running + " [Cancel]\n", *changed);
    ASSERT_TRUE(changed) << m_program->output();
    ASSERT_TRUE(wait_until(writing, kPatienceMs)) << m_program->output();
    ASSERT_TRUE(click_when_ready("Close", *changed)) << m_program->output();
    ASSERT_TRUE(offset_of("download notice main gone: Downloading “endless.csv”…"))
        << m_program->output();
    EXPECT_TRUE(stopped()) << m_server.open_streams()
                           << " streams, files: " << download_names().size();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(download_names().empty());

    auto after = home_files();
    after.erase("Saved files");
    EXPECT_EQ(after, before);
    EXPECT_EQ(end_program(), 0);
}

// The program and its web processes die together mid-download (a crash, the session's end): the
// next run removes what they left, and only that.
TEST_F(DownloadGuiTest, PartFilesOfAKilledRunGoAtTheNextStart) {
    fs::create_directories(m_downloads);
    std::ofstream(m_downloads / "export.csv") << kUsersBytes;
    std::ofstream(m_downloads / ".notes.part") << "the user's own";
    m_server.stream("/endless.csv", attachment("endless.csv", ""), endless_bytes());
    start_program(kEndlessPage, true);
    ASSERT_TRUE(wait_until([&] { return writing_bytes(); }, kPatienceMs)) << m_program->output();
    ASSERT_EQ(kill(-m_program->pid(), SIGKILL), 0);
    m_program->wait(kPatienceMs);
    ASSERT_TRUE(wait_until([&] { return m_server.open_streams() == 0; }, kPatienceMs));
    const auto left = download_names();
    EXPECT_EQ(left.size(), 5u) << "the part, its bytes and WebKit's file beside the user's two";

    start_program("<p>Nothing to download here.</p>", true);
    EXPECT_TRUE(wait_until(
        [&] {
            return download_names() == std::set<std::string>{"export.csv", ".notes.part"};
        },
        kPatienceMs))
        << download_names().size() << " files";
    EXPECT_EQ(read_file(m_downloads / "export.csv"), kUsersBytes);
    EXPECT_EQ(end_program(), 0);
}

}  // namespace
}  // namespace tc::testing
