// `cmake --install` as a new user runs it: the build installs into a fresh prefix (with a
// space in its path, as home folders may have), the launcher passes desktop-file-validate,
// and the program started from the launcher's Exec line shows a window whose class is the
// launcher's name, so the desktop treats window and launcher as one application.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/common/child_process.h"
#include "tests/gui/loopback_server.h"
#include "tests/gui/private_display.h"
#include "tests/gui/x11_probe.h"

namespace tc::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kPatienceMs = 60000;
constexpr const char* kIdentifier = "com.tallowcrest.desktop";

struct KeyFileFree {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
struct GFree {
    void operator()(char* text) const { g_free(text); }
};
struct StrvFree {
    void operator()(char** list) const { g_strfreev(list); }
};

// Every regular file under `root`, as paths relative to it.
std::set<std::string> installed_files(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).string());
    }
    return files;
}

struct Launcher {
    std::vector<std::string> exec;  // the Exec line, unescaped and split as a desktop does
    std::string icon;
    std::string startup_wm_class;
};

// Reads the launcher with GLib's own key-file and argument-vector parsers.
std::optional<Launcher> read_launcher(const fs::path& path) {
    std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
    if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, nullptr))
        return std::nullopt;
    auto text = [&](const char* key) {
        std::unique_ptr<char, GFree> value(
            g_key_file_get_string(file.get(), "Desktop Entry", key, nullptr));
        return value ? std::string(value.get()) : std::string();
    };
    Launcher launcher{{}, text("Icon"), text("StartupWMClass")};
    int count = 0;
    char** parsed = nullptr;
    if (!g_shell_parse_argv(text("Exec").c_str(), &count, &parsed, nullptr)) return std::nullopt;
    std::unique_ptr<char*, StrvFree> arguments(parsed);
    launcher.exec.assign(parsed, parsed + count);
    return launcher;
}

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("tc-install-" + std::to_string(getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "data");
        m_prefix = m_dir / "user home" / ".local";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    fs::path m_dir;
    fs::path m_prefix;
};

TEST_F(InstallTest, InstalledLauncherStartsTheProgramWhoseWindowClassIsTheLaunchersName) {
    const auto install =
        run_child({TC_CMAKE, "--install", TC_BINARY_DIR, "--prefix", m_prefix.string()},
                  ChildOptions{.merge_output = true});
    ASSERT_EQ(install.exit_code, 0) << install.standard_output;

    // The program, the launcher and the icons; no test or benchmark program.
    const std::string launcher_path = std::string("share/applications/") + kIdentifier + ".desktop";
    std::set<std::string> expected{"bin/tallowcrest", launcher_path};
    for (int size : {16, 24, 32, 48, 64, 256}) {
        const std::string dir = std::to_string(size) + "x" + std::to_string(size);
        expected.insert("share/icons/hicolor/" + dir + "/apps/" + kIdentifier + ".png");
    }
    EXPECT_EQ(installed_files(m_prefix), expected);
    ASSERT_EQ(access((m_prefix / "bin/tallowcrest").c_str(), X_OK), 0);

    const auto validated =
        run_child({"/usr/bin/desktop-file-validate", (m_prefix / launcher_path).string()},
                  ChildOptions{.merge_output = true});
    EXPECT_EQ(validated.exit_code, 0) << validated.standard_output;
    EXPECT_EQ(validated.standard_output, "");

    const auto launcher = read_launcher(m_prefix / launcher_path);
    ASSERT_TRUE(launcher);
    EXPECT_EQ(launcher->icon, kIdentifier);
    EXPECT_EQ(launcher->startup_wm_class, kIdentifier);
    // The absolute path: a fresh user install's bin folder is often not on PATH yet.
    ASSERT_EQ(launcher->exec, std::vector<std::string>{(m_prefix / "bin/tallowcrest").string()});

    LoopbackServer server;
    server.serve("/", HttpReply{200, "text/html", {}, "<!doctype html><title>hosted</title>"});
    auto display = start_private_display();
    ASSERT_TRUE(display) << "Xvfb did not start";
    X11Probe x11(display->name);
    ASSERT_TRUE(x11.connected());
    ChildProcess program(
        launcher->exec,
        ChildOptions{.environment = {{"TALLOWCREST_TEST_DISTRIBUTION_URL", server.origin() + "/"},
                                     {"XDG_DATA_HOME", (m_dir / "data").string()},
                                     {"DISPLAY", display->name}},
                     .merge_output = true});

    const auto window = x11.wait_for_window("TallowCrest", kPatienceMs);
    ASSERT_TRUE(window) << program.output();
    const auto wm_class = x11.window_class(window->id);
    ASSERT_TRUE(wm_class);
    EXPECT_EQ(wm_class->second, launcher->startup_wm_class);
    EXPECT_EQ(wm_class->first, kIdentifier);

    x11.request_close(window->id);
    EXPECT_EQ(program.wait(kPatienceMs), 0) << program.output();
}

}  // namespace
}  // namespace tc::testing
