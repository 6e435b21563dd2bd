/*
 * Checks how each base-directory code is resolved from an injected environment, home, executable
 * folder, identifier and user-dirs file text. Every code is tried with no variables and with a
 * full set. Relative variable values must behave exactly like absent ones. Further checks cover
 * unknown codes, an empty home, and which user-dirs lines are accepted.
 */
#include "shell/groups/system_dirs.h"

#include <gtest/gtest.h>

namespace tc {
namespace {

// The map's `std::less<>` lets `find` take the `string_view` name directly. Home, executable
// folder and identifier are fixed, so the expected paths below can be written out.
SystemDirsInput input_with(std::map<std::string, std::string, std::less<>> env,
                           std::string user_dirs = {}) {
    SystemDirsInput input;
    input.env = [env = std::move(env)](std::string_view name) -> std::optional<std::string> {
        auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    input.home = "/home/u";
    input.executable_dir = "/opt/tc/bin";
    input.identifier = "com.tallowcrest.desktop";
    input.user_dirs_file = std::move(user_dirs);
    return input;
}

// Lines the parser must keep or drop. Kept: quoted `$HOME/...` values, the absolute public path,
// and the indented pictures line with trailing spaces. Dropped: bare `$HOME/`, the unquoted value,
// the relative music path and `$HOMEVideos`.
constexpr const char* kUserDirs = R"(# written by xdg-user-dirs-update
XDG_DESKTOP_DIR="$HOME/Schreibtisch"
XDG_DOWNLOAD_DIR="$HOME/Downloads"
XDG_TEMPLATES_DIR="$HOME/"
XDG_PUBLICSHARE_DIR="/srv/public"
XDG_DOCUMENTS_DIR=$HOME/unquoted
XDG_MUSIC_DIR="relative/music"
  XDG_PICTURES_DIR="$HOME/Bilder"  
XDG_VIDEOS_DIR="$HOMEVideos"
)";

// nullptr: the directory is not available.
struct Case {
    BaseDirectory dir;
    const char* with_defaults;
    const char* with_variables;
};

// Cache comes from `/c/` with its trailing slash gone. The App codes append the identifier to
// their base, and AppLog adds `logs` under the data one. Codes with no default that find no
// accepted user-dirs line fail in both columns.
TEST(SystemDirs, EveryCodeWithDefaultsAndWithVariables) {
    static const Case cases[] = {
        {BaseDirectory::Audio, nullptr, nullptr},
        {BaseDirectory::Cache, "/home/u/.cache", "/c"},
        {BaseDirectory::Config, "/home/u/.config", "/cfg"},
        {BaseDirectory::Data, "/home/u/.local/share", "/d"},
        {BaseDirectory::LocalData, "/home/u/.local/share", "/d"},
        {BaseDirectory::Document, nullptr, nullptr},
        {BaseDirectory::Download, nullptr, "/home/u/Downloads"},
        {BaseDirectory::Picture, nullptr, "/home/u/Bilder"},
        {BaseDirectory::Public, nullptr, "/srv/public"},
        {BaseDirectory::Video, nullptr, nullptr},
        {BaseDirectory::Resource, "/opt/tc/bin", "/opt/tc/bin"},
        {BaseDirectory::Temp, "/tmp", "/var/tmp/x"},
        {BaseDirectory::AppConfig, "/home/u/.config/com.tallowcrest.desktop",
         "/cfg/com.tallowcrest.desktop"},
        {BaseDirectory::AppData, "/home/u/.local/share/com.tallowcrest.desktop",
         "/d/com.tallowcrest.desktop"},
        {BaseDirectory::AppLocalData, "/home/u/.local/share/com.tallowcrest.desktop",
         "/d/com.tallowcrest.desktop"},
        {BaseDirectory::AppCache, "/home/u/.cache/com.tallowcrest.desktop",
         "/c/com.tallowcrest.desktop"},
        {BaseDirectory::AppLog, "/home/u/.local/share/com.tallowcrest.desktop/logs",
         "/d/com.tallowcrest.desktop/logs"},
        {BaseDirectory::Desktop, "/home/u/Desktop", "/home/u/Schreibtisch"},
        {BaseDirectory::Executable, "/home/u/.local/bin", "/bin/mine"},
        {BaseDirectory::Font, "/home/u/.local/share/fonts", "/d/fonts"},
        {BaseDirectory::Home, "/home/u", "/home/u"},
        {BaseDirectory::Runtime, nullptr, "/run/user/1000"},
        {BaseDirectory::Template, nullptr, nullptr},
    };
    // Keeps the table in step with the 23 known codes; 0 and 24 are checked as unknown below.
    ASSERT_EQ(std::size(cases), 23u);
    const SystemDirsInput defaults = input_with({});
    // Relative values of the variables are ignored, as the base directory rules ask.
    const SystemDirsInput relative =
        input_with({{"XDG_CACHE_HOME", "rel/cache"}, {"XDG_RUNTIME_DIR", "run"}});
    const SystemDirsInput variables = input_with({{"XDG_CACHE_HOME", "/c/"},
                                                  {"XDG_CONFIG_HOME", "/cfg"},
                                                  {"XDG_DATA_HOME", "/d"},
                                                  {"XDG_BIN_HOME", "/bin/mine"},
                                                  {"XDG_RUNTIME_DIR", "/run/user/1000"},
                                                  {"TMPDIR", "/var/tmp/x"}},
                                                 kUserDirs);
    for (const auto& c : cases) {
        const auto code = static_cast<std::int32_t>(c.dir);
        const std::string name(base_directory_name(code));
        // Each case runs against both inputs, and each result must be either the expected path or
        // the exact not-available message.
        for (const auto& [input, expected] :
             {std::pair{&defaults, c.with_defaults}, {&variables, c.with_variables}}) {
            auto got = resolve_system_directory(code, *input);
            if (expected == nullptr) {
                ASSERT_FALSE(got.ok()) << name << " gave " << got.value();
                EXPECT_EQ(got.error().message,
                          "the " + name + " directory is not available on this system");
            } else {
                ASSERT_TRUE(got.ok()) << name << ": " << got.error().message;
                EXPECT_EQ(got.value(), expected) << name;
            }
        }
        // A relative XDG_CACHE_HOME or XDG_RUNTIME_DIR must give the same success or failure, and
        // the same value, as no variable at all.
        auto with_relative = resolve_system_directory(code, relative);
        auto with_defaults = resolve_system_directory(code, defaults);
        EXPECT_EQ(with_relative.ok(), with_defaults.ok()) << name;
        if (with_relative.ok() && with_defaults.ok()) {
            EXPECT_EQ(with_relative.value(), with_defaults.value()) << name;
        }
    }
}

TEST(SystemDirs, UnknownCodesAndNoHome) {
    for (std::int32_t code : {0, 24, -1, 1000}) {
        auto got = resolve_system_directory(code, input_with({}));
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().message, "unknown directory code " + std::to_string(code));
    }
    SystemDirsInput homeless = input_with({});
    // With no home, Home and AppCache (whose default lies under home) fail, while Temp still falls
    // back to `/tmp`.
    homeless.home.clear();
    EXPECT_FALSE(
        resolve_system_directory(static_cast<std::int32_t>(BaseDirectory::Home), homeless).ok());
    EXPECT_FALSE(
        resolve_system_directory(static_cast<std::int32_t>(BaseDirectory::AppCache), homeless)
            .ok());
    EXPECT_EQ(
        resolve_system_directory(static_cast<std::int32_t>(BaseDirectory::Temp), homeless).value(),
        "/tmp");
}

TEST(SystemDirs, UserDirsFileLines) {
    // `$HOME` is expanded with the home passed here, and only the four accepted lines reach the
    // map.
    auto dirs = parse_user_dirs(kUserDirs, "/home/u");
    const std::map<std::string, std::string> expected = {
        {"XDG_DESKTOP_DIR", "/home/u/Schreibtisch"},
        {"XDG_DOWNLOAD_DIR", "/home/u/Downloads"},
        {"XDG_PUBLICSHARE_DIR", "/srv/public"},
        {"XDG_PICTURES_DIR", "/home/u/Bilder"},
    };
    EXPECT_EQ(dirs, expected);
}

}  // namespace
}  // namespace tc
