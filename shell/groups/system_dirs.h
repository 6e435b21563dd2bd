// The directories behind the path group's directory codes, resolved the XDG way from the
// environment and the user-dirs.dirs file. Pure: the caller hands in what the system says
// (environment lookup, home, executable folder, the file's text), so the rules are tested
// without a real home. Called by the path group's `resolve_directory` on a worker.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tc {

// The codes pages send (fixed by the page API).
enum class BaseDirectory : std::int32_t {
    Audio = 1,
    Cache,
    Config,
    Data,
    LocalData,
    Document,
    Download,
    Picture,
    Public,
    Video,
    Resource,
    Temp,
    AppConfig,
    AppData,
    AppLocalData,
    AppCache,
    AppLog,
    Desktop,
    Executable,
    Font,
    Home,
    Runtime,
    Template,
};

// The directory's name as error texts show it ("AppLocalData"); empty for an unknown code.
std::string_view base_directory_name(std::int32_t code);

struct SystemDirsInput {
    // Environment lookup: the value of a variable, nullopt when unset.
    std::function<std::optional<std::string>(std::string_view)> env;
    // The user's home (from $HOME or the password database); empty when unknown.
    std::string home;
    // The folder of the running executable; empty when unknown.
    std::string executable_dir;
    // The contents of $XDG_CONFIG_HOME/user-dirs.dirs, empty when there is none.
    std::string user_dirs_file;
    // The application identifier that names the App* folders.
    std::string identifier;
};

// The user directories that user-dirs.dirs sets: "XDG_MUSIC_DIR" → absolute path. Lines
// of the form NAME="$HOME/rel" or NAME="/abs"; anything else is skipped, as xdg-user-dirs
// does.
std::map<std::string, std::string> parse_user_dirs(std::string_view text, std::string_view home);

// The absolute path of directory `code`. An unknown code: "unknown directory code {code}";
// a directory this system does not have: "the {Name} directory is not available on this
// system".
Result<std::string> resolve_system_directory(std::int32_t code, const SystemDirsInput& input);

}  // namespace tc
