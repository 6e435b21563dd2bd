/*
 * Turns the system's raw command line into argument lists: on Linux a NUL-separated block read
 * from /proc, on Windows one UTF-16 string split by quote and backslash rules, with the program
 * name parsed by simpler rules than the arguments after it.
 */
#include "shell/state/env.h"

#include <fstream>
#include <iterator>

#include "runtime/process.h"

namespace tc {

std::vector<std::string> split_proc_cmdline(std::string_view block) {
    std::vector<std::string> args;
    while (!block.empty()) {
        size_t end = block.find('\0');
        if (end == std::string_view::npos) end = block.size();  // a last argument without its NUL
        args.emplace_back(block.substr(0, end));
        // The NUL is skipped too unless the argument ran to the block's end; so a, NUL, NUL, b
        // gives "a", "" and "b".
        block.remove_prefix(end == block.size() ? end : end + 1);
    }
    return args;
}

namespace {

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

Env collect_environment() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    // A file that cannot be opened reads as an empty block, which leads to the fallback below.
    std::string block((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Env env{split_proc_cmdline(block)};
    if (env.args.empty()) {
        auto executable = executable_path();
        env.args.push_back(executable.ok() ? *executable : std::string());
    }
    return env;
}

std::vector<std::u16string> split_windows_command_line(std::u16string_view line,
                                                       std::u16string_view module_path) {
    std::vector<std::u16string> args;
    if (line.empty()) {
        args.emplace_back(module_path);
        return args;
    }

    // The program name: quotes toggle and are dropped, backslashes are plain.
    size_t i = 0;
    bool quoted = false;
    std::u16string name;
    for (; i < line.size(); ++i) {
        char16_t c = line[i];
        if (c == u'"') {
            quoted = !quoted;
        } else if (is_blank(c) && !quoted) {
            break;
        } else {
            name.push_back(c);
        }
    }
    args.push_back(std::move(name));
    while (i < line.size() && is_blank(line[i])) ++i;

    std::u16string current;
    quoted = false;
    while (i < line.size()) {
        char16_t c = line[i];
        if (is_blank(c) && !quoted) {
            args.push_back(std::move(current));
            current.clear();
            while (i < line.size() && is_blank(line[i])) ++i;
            continue;
        }
        if (c == u'\\') {
            // Backslashes are special only before a quote: three then a quote give one backslash
            // and a literal quote; four then a quote give two backslashes, and the quote then
            // switches quoting.
            size_t run = 0;
            while (i < line.size() && line[i] == u'\\') ++run, ++i;
            if (i < line.size() && line[i] == u'"') {
                current.append(run / 2, u'\\');
                if (run % 2 == 1) {
                    current.push_back(u'"');
                    ++i;
                }
                // An even run leaves the quote to switch quoting below.
            } else {
                current.append(run, u'\\');
            }
            continue;
        }
        if (c == u'"') {
            // Inside quotes, two quotes in a row give one literal quote and quoting stays on.
            if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
                current.push_back(u'"');
                i += 2;
                continue;
            }
            // A closing quote that ends the text keeps quoting on, so that a trailing
            // pair of quotes still yields its (empty) argument below.
            if (quoted && i + 1 == line.size()) break;
            quoted = !quoted;
            ++i;
            continue;
        }
        current.push_back(c);
        ++i;
    }
    // Trailing blanks add nothing, while a blank followed by two quotes at the very end still
    // yields an empty last argument, because quoting is still on.
    if (!current.empty() || quoted) args.push_back(std::move(current));
    return args;
}

}  // namespace tc
