/*
 * Maps a numeric directory code to a path, using only a `SystemDirsInput` snapshot: an environment
 * lookup, home, executable folder, app identifier and the text of `user-dirs.dirs`. Codes 1 to 23
 * index `kNames`, which gives both the valid range and the name used in errors. User folders come
 * from the parsed user-dirs text, base folders from XDG variables or home-relative fallbacks, and
 * app folders append the identifier to a base folder. Every failure is reported as that directory
 * being unavailable.
 */
#include "shell/groups/system_dirs.h"

#include <fmt/format.h>

#include "shell/groups/path_text.h"

namespace tc {

namespace {

// Code n names `kNames[n-1]`, so reordering or inserting here changes which codes are valid and
// what errors say.
constexpr std::string_view kNames[] = {
    "Audio",  "Cache",   "Config",     "Data", "LocalData", "Document", "Download",     "Picture",
    "Public", "Video",   "Resource",   "Temp", "AppConfig", "AppData",  "AppLocalData", "AppCache",
    "AppLog", "Desktop", "Executable", "Font", "Home",      "Runtime",  "Template",
};

Error not_available(BaseDirectory dir) {
    return make_error(fmt::format("the {} directory is not available on this system",
                                  base_directory_name(static_cast<std::int32_t>(dir))));
}

// An XDG variable counts only when it holds an absolute path; relative ones are ignored,
// as the base directory rules ask.
std::optional<std::string> absolute_env(const SystemDirsInput& input, std::string_view name) {
    // An input without an `env` function behaves as if every variable were unset.
    auto value = input.env ? input.env(name) : std::nullopt;
    if (!value || !path_text::is_absolute(*value)) return std::nullopt;
    return path_text::normalize(*value);
}

Result<std::string> home_based(const SystemDirsInput& input, BaseDirectory dir,
                               std::string_view env_name, std::string_view fallback) {
    if (auto value = absolute_env(input, env_name)) return *value;
    if (input.home.empty()) return not_available(dir);
    return path_text::join({input.home, std::string(fallback)});
}

Result<std::string> user_dir(const SystemDirsInput& input, BaseDirectory dir,
                             const std::string& key) {
    // The user-dirs text is parsed again on each call; nothing is cached between codes.
    auto dirs = parse_user_dirs(input.user_dirs_file, input.home);
    auto it = dirs.find(key);
    if (it != dirs.end()) return it->second;
    // The desktop folder has a default of its own; the others are simply not set up.
    if (dir == BaseDirectory::Desktop && !input.home.empty())
        return path_text::join({input.home, "Desktop"});
    return not_available(dir);
}

Result<std::string> app_dir(const SystemDirsInput& input, BaseDirectory dir,
                            Result<std::string> base) {
    // A failing base directory is reported under the app directory's own name, not the base's.
    if (!base.ok()) return not_available(dir);
    if (input.identifier.empty()) return not_available(dir);
    return path_text::join({base.value(), input.identifier});
}

}  // namespace

std::string_view base_directory_name(std::int32_t code) {
    // For example, 0 and 24 give "", which `resolve_system_directory` treats as an unknown code.
    if (code < 1 || code > static_cast<std::int32_t>(std::size(kNames))) return {};
    return kNames[code - 1];
}

// Each line is trimmed of leading spaces and tabs, and '#' lines are skipped. The part after '='
// must be double-quoted once trailing spaces, tabs and CR are removed. The name is kept untrimmed,
// and a later line with the same name overwrites an earlier one.
std::map<std::string, std::string> parse_user_dirs(std::string_view text, std::string_view home) {
    std::map<std::string, std::string> dirs;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.empty() || line.front() == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view name = line.substr(0, eq);
        std::string_view value = line.substr(eq + 1);
        while (!value.empty() &&
               (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
            value.remove_suffix(1);
        }
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
        value = value.substr(1, value.size() - 2);
        std::string path;
        if (value.starts_with("$HOME")) {
            std::string_view rest = value.substr(5);
            // "$HOMEX" is refused; only "$HOME" itself or "$HOME/…" counts.
            if (!rest.empty() && rest.front() != '/') continue;
            if (home.empty()) continue;
            // With home "/home/u" and value "$HOME/Music", the parts "/home/u" and "/Music" join
            // and normalise to "/home/u/Music".
            path = path_text::join({std::string(home), std::string(rest)});
            // "$HOME/" alone is how xdg-user-dirs marks a folder as switched off.
            if (path == path_text::normalize(home)) continue;
        } else if (path_text::is_absolute(value)) {
            path = path_text::normalize(value);
        } else {
            continue;
        }
        dirs[std::string(name)] = std::move(path);
    }
    return dirs;
}

Result<std::string> resolve_system_directory(std::int32_t code, const SystemDirsInput& input) {
    // The code is checked against the name table before the cast, so the switch only ever sees
    // known codes.
    if (base_directory_name(code).empty())
        return make_error(fmt::format("unknown directory code {}", code));
    const auto dir = static_cast<BaseDirectory>(code);
    using D = BaseDirectory;
    switch (dir) {
    case D::Audio:
        return user_dir(input, dir, "XDG_MUSIC_DIR");
    case D::Document:
        return user_dir(input, dir, "XDG_DOCUMENTS_DIR");
    case D::Download:
        return user_dir(input, dir, "XDG_DOWNLOAD_DIR");
    case D::Picture:
        return user_dir(input, dir, "XDG_PICTURES_DIR");
    case D::Public:
        return user_dir(input, dir, "XDG_PUBLICSHARE_DIR");
    case D::Video:
        return user_dir(input, dir, "XDG_VIDEOS_DIR");
    case D::Desktop:
        return user_dir(input, dir, "XDG_DESKTOP_DIR");
    case D::Template:
        return user_dir(input, dir, "XDG_TEMPLATES_DIR");
    case D::Cache:
        return home_based(input, dir, "XDG_CACHE_HOME", ".cache");
    case D::Config:
        return home_based(input, dir, "XDG_CONFIG_HOME", ".config");
    case D::Data:
    // Data and LocalData resolve to the same folder.
    case D::LocalData:
        return home_based(input, dir, "XDG_DATA_HOME", ".local/share");
    case D::Executable:
        return home_based(input, dir, "XDG_BIN_HOME", ".local/bin");
    case D::Font: {
        auto data = home_based(input, dir, "XDG_DATA_HOME", ".local/share");
        if (!data.ok()) return data;
        return path_text::join({data.value(), "fonts"});
    }
    case D::Home:
        // Unlike the other rules, Home requires the home path itself to be absolute.
        if (input.home.empty() || !path_text::is_absolute(input.home)) return not_available(dir);
        return path_text::normalize(input.home);
    case D::Runtime:
        if (auto value = absolute_env(input, "XDG_RUNTIME_DIR")) return *value;
        return not_available(dir);
    case D::Temp:
        if (auto value = absolute_env(input, "TMPDIR")) return *value;
        // Temp never fails; without an absolute `TMPDIR`, it falls back to "/tmp".
        return std::string("/tmp");
    case D::Resource:
        if (input.executable_dir.empty()) return not_available(dir);
        return path_text::normalize(input.executable_dir);
    case D::AppConfig:
        // App folders reuse the base folder rules, with the base's own code passed for its error.
        return app_dir(input, dir, home_based(input, D::Config, "XDG_CONFIG_HOME", ".config"));
    case D::AppData:
    case D::AppLocalData:
        return app_dir(input, dir, home_based(input, D::Data, "XDG_DATA_HOME", ".local/share"));
    case D::AppCache:
        return app_dir(input, dir, home_based(input, D::Cache, "XDG_CACHE_HOME", ".cache"));
    case D::AppLog: {
        auto local =
            app_dir(input, dir, home_based(input, D::Data, "XDG_DATA_HOME", ".local/share"));
        if (!local.ok()) return local;
        return path_text::join({local.value(), "logs"});
    }
    }
    // This line is reached only by a code that has a name but no case above.
    return make_error(fmt::format("unknown directory code {}", code));
}

}  // namespace tc
