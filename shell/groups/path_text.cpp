/*
 * Provides "/"-separated path text operations that never touch the disk. `split` drops empty
 * parts, so repeated separators vanish before anything else sees them. `normalize` is the last
 * step of both `join` and `resolve`, so their answers follow its folding rules. `dirname`,
 * `extname` and `basename` work on the text with trailing separators trimmed.
 */
#include "shell/groups/path_text.h"

#include <fmt/format.h>

namespace tc::path_text {

namespace {

// The loop runs while `start <= size`, so the text after the last separator is kept. For example,
// "a//b/" gives ["a","b"] and "" gives no parts.
std::vector<std::string_view> split(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(kSeparator, start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// A lone "/" is kept, so the root is never trimmed down to "".
std::string_view without_trailing_separators(std::string_view path) {
    while (path.size() > 1 && path.back() == kSeparator) path.remove_suffix(1);
    return path;
}

// The last part of `path`, or empty when it has none ("" and "/").
std::string_view last_part(std::string_view path) {
    path = without_trailing_separators(path);
    if (path == "/") return {};
    size_t slash = path.rfind(kSeparator);
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == kSeparator; }

// Trace for "/a/../../b": "a" is kept, the first ".." pops it, the second ".." is dropped at the
// root, and the result is "/b". For the relative "../a/..", the parts go "..", then "..","a", then
// "..", which gives "..".
std::string normalize(std::string_view path) {
    const bool absolute = is_absolute(path);
    std::vector<std::string_view> kept;
    for (std::string_view part : split(path)) {
        if (part == ".") continue;
        if (part == "..") {
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
            } else if (!absolute) {
                kept.push_back(part);
            }
            continue;
        }
        kept.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += kSeparator;
        out += kept[i];
    }
    // Only a relative path whose parts all cancel, or "", reaches this line empty.
    if (out.empty()) out = ".";
    return out;
}

std::string join(const std::vector<std::string>& parts) {
    std::string joined;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!joined.empty()) joined += kSeparator;
        joined += part;
    }
    return normalize(joined);
}

std::string resolve(std::string_view base, const std::vector<std::string>& parts) {
    std::string joined;
    bool absolute = false;
    // Parts are taken right to left and the walk stops after the first absolute one. With base
    // "/w" and parts ["a","/b","c"], the result is "/b/c", and "a" and the base are ignored.
    for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
        if (it->empty()) continue;
        joined = joined.empty() ? *it : *it + kSeparator + joined;
        absolute = is_absolute(*it);
    }
    if (!absolute)
        joined = joined.empty() ? std::string(base) : std::string(base) + kSeparator + joined;
    return normalize(joined);
}

Result<std::string> dirname(std::string_view path) {
    std::string_view trimmed = without_trailing_separators(path);
    if (trimmed.empty() || trimmed == "/")
        return make_error(fmt::format("path `{}` has no parent", path));
    size_t slash = trimmed.rfind(kSeparator);
    if (slash == std::string_view::npos) return std::string(".");
    std::string_view parent = trimmed.substr(0, slash);
    while (parent.size() > 1 && parent.back() == kSeparator) parent.remove_suffix(1);
    return std::string(parent.empty() ? "/" : parent);
}

Result<std::string> extname(std::string_view path) {
    std::string_view part = last_part(path);
    size_t dot = part.rfind('.');
    // The dot must sit strictly inside the last part: ".profile" (dot at 0) and "a." (dot last)
    // have no extension.
    if (part.empty() || dot == std::string_view::npos || dot == 0 || dot + 1 == part.size()) {
        return make_error(fmt::format("path `{}` has no extension", path));
    }
    return std::string(part.substr(dot + 1));
}

Result<std::string> basename(std::string_view path, std::string_view ext) {
    std::string_view part = last_part(path);
    if (part.empty()) return make_error(fmt::format("path `{}` has no last component", path));
    // The part must be longer than `ext`, so `basename(".js", ".js")` returns ".js" instead of "".
    if (!ext.empty() && part.size() > ext.size() && part.ends_with(ext))
        part.remove_suffix(ext.size());
    return std::string(part);
}

}  // namespace tc::path_text
