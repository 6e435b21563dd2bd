/*
 * Implements the path command group. Pure text commands (normalize, join, dirname, extname,
 * basename, is_absolute) answer at once through `path_text`. Commands that need the working
 * directory, the environment or the file system run on a worker through `answer_on_worker`.
 * `resolve_directory` builds a fresh `SystemDirsInput` on every call from the environment, home,
 * executable folder, the `user-dirs.dirs` text and the app identifier. That identifier is the one
 * stored as `PathResolver` by the group's setup, so setup must run before `resolve_directory` is
 * dispatched.
 */
#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "runtime/os_error.h"
#include "runtime/process.h"
#include "shell/bridge/page_scripts.h"
#include "shell/groups/builtin_groups.h"
#include "shell/groups/command_table.h"
#include "shell/groups/path_text.h"
#include "shell/groups/system_dirs.h"

namespace tc {

namespace {

// user-dirs.dirs is a few lines; anything longer is not one.
constexpr std::streamsize kMaxUserDirsBytes = 64 * 1024;

// The value is copied out of the environment; an unset variable gives nullopt, while a variable
// set to "" gives an empty string.
std::optional<std::string> environment_value(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// `HOME` is used only when it is an absolute path. Otherwise the password entry of the real user
// id is read with the reentrant call. If there is no entry, or it does not fit the 4096-byte
// buffer, the result is "", which the directory rules treat as no home.
std::string home_directory() {
    if (auto home = environment_value("HOME"); home && path_text::is_absolute(*home)) return *home;
    struct passwd record {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &record, buffer, sizeof buffer, &found) == 0 && found &&
        found->pw_dir) {
        return found->pw_dir;
    }
    return {};
}

// Returns "" when the executable path or its parent cannot be found; callers test for "" rather
// than an error.
std::string executable_directory() {
    auto exe = executable_path();
    if (!exe.ok()) return {};
    auto dir = path_text::dirname(exe.value());
    return dir.ok() ? dir.value() : std::string();
}

// The Config directory is resolved from the same input, which at that point has no user-dirs text
// yet; Config comes from `XDG_CONFIG_HOME` or home, so it does not need that text.
std::string read_user_dirs_file(const SystemDirsInput& input) {
    auto config = resolve_system_directory(static_cast<std::int32_t>(BaseDirectory::Config), input);
    if (!config.ok()) return {};
    std::ifstream in(path_text::join({config.value(), "user-dirs.dirs"}), std::ios::binary);
    std::string text(static_cast<std::size_t>(kMaxUserDirsBytes), '\0');
    in.read(text.data(), kMaxUserDirsBytes);
    // A file that is missing or fails to open leaves `gcount` at 0, so the result is ""; a file
    // over 64 KiB is cut at that size.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// What the system says about its directories, read fresh on each call (on a worker).
SystemDirsInput system_dirs_input(std::string identifier) {
    SystemDirsInput input;
    input.env = environment_value;
    input.home = home_directory();
    input.executable_dir = executable_directory();
    input.identifier = std::move(identifier);
    // This step must be last, because reading the file needs `env` and `home` already filled in.
    input.user_dirs_file = read_user_dirs_file(input);
    return input;
}

CommandResult path_resolve_directory(const GroupHandle& app, Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(std::int32_t directory, args.get<std::int32_t>("directory"));
    TC_ASSIGN_OR_RETURN(std::optional<std::string> path, args.get_optional<std::string>("path"));
    // The identifier is copied here on the calling thread; the worker lambda holds only copies of
    // what it needs.
    std::string identifier = app.state<PathResolver>()->identifier;
    return answer_on_worker(call, [directory, path, identifier]() -> CommandResult {
        TC_ASSIGN_OR_RETURN(std::string dir,
                            resolve_system_directory(directory, system_dirs_input(identifier)));
        // With `path`, the result is joined onto the directory and normalised; without it, the
        // directory is returned exactly as resolved.
        return JsonValue(path ? path_text::join({dir, *path}) : dir);
    });
}

CommandResult path_resolve(const GroupHandle&, Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(std::vector<std::string> paths,
                        args.get<std::vector<std::string>>("paths"));
    return answer_on_worker(call, [paths = std::move(paths)]() -> CommandResult {
        // The buffer starts at 4096 bytes and doubles on `ERANGE` (8192, 16384, …). Once it
        // reaches 1 MiB, or on any other errno, the command rejects with the errno text instead of
        // growing further.
        std::string cwd(4096, '\0');
        while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
            if (errno != ERANGE || cwd.size() >= (1u << 20)) {
                return reject(fmt::format("the working directory is not available: {}",
                                          os_error_text(errno)));
            }
            cwd.resize(cwd.size() * 2);
        }
        // `getcwd` wrote a NUL-terminated string into a larger buffer, so the string is cut at the
        // first NUL.
        cwd.resize(std::strlen(cwd.c_str()));
        return JsonValue(path_text::resolve(cwd, paths));
    });
}

CommandResult path_normalize(const GroupHandle&, Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(std::string path, args.get<std::string>("path"));
    return JsonValue(path_text::normalize(path));
}

CommandResult path_join(const GroupHandle&, Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(std::vector<std::string> paths,
                        args.get<std::vector<std::string>>("paths"));
    return JsonValue(path_text::join(paths));
}

CommandResult path_dirname(const GroupHandle&, Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(std::string path, args.get<std::string>("path"));
    TC_ASSIGN_OR_RETURN(std::string parent, path_text::dirname(path));
    return JsonValue(std::move(parent));
}

CommandResult path_extname(const GroupHandle&, Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(std::string path, args.get<std::string>("path"));
    TC_ASSIGN_OR_RETURN(std::string ext, path_text::extname(path));
    return JsonValue(std::move(ext));
}

CommandResult path_basename(const GroupHandle&, Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(std::string path, args.get<std::string>("path"));
    TC_ASSIGN_OR_RETURN(std::optional<std::string> ext, args.get_optional<std::string>("ext"));
    // A missing `ext` becomes "", and `basename` then cuts nothing.
    TC_ASSIGN_OR_RETURN(std::string base, path_text::basename(path, ext.value_or("")));
    return JsonValue(std::move(base));
}

CommandResult path_is_absolute(const GroupHandle&, Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(std::string path, args.get<std::string>("path"));
    return JsonValue(path_text::is_absolute(path));
}

// Only a plain file name beside the executable: nothing that could lead out of its folder.
bool plain_file_name(const std::string& name) {
    // The ".." test matches anywhere, so "a..b" is refused too. A NUL is refused because `stat`
    // would read the C string only up to it.
    return !name.empty() && name != "." && name.find('/') == std::string::npos &&
           name.find("..") == std::string::npos && name.find('\0') == std::string::npos;
}

CommandResult path_resolve_external_bin(const GroupHandle&, Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(std::string name, args.get<std::string>("name"));
    if (!plain_file_name(name)) {
        return reject(
            fmt::format("invalid helper program name `{}`: a plain file name without a path "
                        "separator or \"..\" is expected",
                        name));
    }
    // `stat` follows symbolic links, so a link to a regular file passes, while a directory or a
    // missing name is refused.
    return answer_on_worker(call, [name]() -> CommandResult {
        const std::string dir = executable_directory();
        if (dir.empty()) return reject("the executable's folder is not known");
        const std::string path = path_text::join({dir, name});
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            return reject(fmt::format("helper program `{}` not found beside the executable", name));
        }
        return JsonValue(path);
    });
}

// These names are both the dispatched command names and what `path_command_names` lists.
constexpr CommandEntry kPathCommands[] = {
    {"basename", path_basename},
    {"dirname", path_dirname},
    {"extname", path_extname},
    {"is_absolute", path_is_absolute},
    {"join", path_join},
    {"normalize", path_normalize},
    {"resolve", path_resolve},
    {"resolve_directory", path_resolve_directory},
    {"resolve_external_bin", path_resolve_external_bin},
};

}  // namespace

std::unique_ptr<CommandGroup> build_path_plugin() {
    auto group = std::make_unique<CommandGroup>("path");
    // Setup stores the `PathResolver` that `path_resolve_directory` reads back through
    // `app.state`.
    group->set_setup(CommandGroup::typed_setup<EmptySettings>(
        read_empty_settings, [](const GroupHandle& app, const PluginApi&, EmptySettings) {
            // A resolver offered when one is stored already is dropped.
            app.manage_state(PathResolver{app.identifier()});
            return ok_status();
        }));
    group->set_page_script(PageScript{std::string(path_page_script()), true});
    group->set_dispatcher(table_dispatcher(kPathCommands));
    return group;
}

std::vector<std::string_view> path_command_names() { return names_of(kPathCommands); }

}  // namespace tc
