/*
 * Turns the endpoint's JSON answer into an UpdateManifest and later picks one package from it.
 * parse_update_manifest checks the size, the nesting depth, the JSON form, the version and the
 * optional notes and date, and keeps the whole parsed object in raw; at that point the package
 * entries are only checked for shape (either a platforms object, or top-level url and signature
 * keys). select_package then reads the chosen entry through read_package, which is where url,
 * signature and the address scheme are checked. Every fault comes back as an error value that
 * carries the manifest_error prefix.
 */
#include "updater/manifest.h"

#include <fmt/format.h>

#include "support/json_document.h"
#include "support/url.h"

namespace tc {
namespace {

Error manifest_error(std::string_view what) {
    return make_error(fmt::format("invalid update manifest: {}", what));
}

// A missing key and JSON null both count as not given and answer an empty optional; any other
// non-string type is an error, so "notes": 5 fails the whole manifest.
Result<std::optional<std::string>> optional_text(const JsonValue& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return manifest_error(fmt::format("`{}` must be a text", key));
    return std::optional<std::string>(it->get<std::string>());
}

// `where` only names the entry in messages. The stored address is the parsed URL's href, not the
// text as written, and target is left empty for the caller to fill.
Result<ManifestPackage> read_package(const JsonValue& entry, std::string_view where,
                                     bool allow_http) {
    if (!entry.is_object()) return manifest_error(fmt::format("{} must be an object", where));
    auto url = entry.find("url");
    auto signature = entry.find("signature");
    if (url == entry.end() || !url->is_string())
        return manifest_error(fmt::format("{} has no `url` text", where));
    if (signature == entry.end() || !signature->is_string())
        return manifest_error(fmt::format("{} has no `signature` text", where));
    auto parsed = parse_url(url->get<std::string>());
    if (!parsed.ok())
        return manifest_error(
            fmt::format("the package address is not a URL: {}", parsed.error().message));
    // https always passes, http only with allow_http, and any other scheme is refused either way.
    if (parsed->scheme() != "https" && !(allow_http && parsed->scheme() == "http"))
        return manifest_error("the package address must use https");
    return ManifestPackage{parsed->href(), signature->get<std::string>(), {}};
}

}  // namespace

Result<UpdateManifest> parse_update_manifest(std::string_view text) {
    // The size is checked on the raw text before anything parses it.
    if (text.size() > kMaxManifestSize)
        return manifest_error(fmt::format("larger than {} bytes", kMaxManifestSize));
    // A depth bound keeps hostile nesting from exhausting the stack.
    if (json_nesting_deeper_than(text, 64)) return manifest_error("nested too deeply");
    // The third argument false keeps the parser from throwing; invalid text gives a discarded
    // value, which the next line checks.
    JsonValue raw = JsonValue::parse(text, nullptr, false);
    if (raw.is_discarded()) return manifest_error("not valid JSON");
    if (!raw.is_object()) return manifest_error("not a JSON object");

    auto version = raw.find("version");
    if (version == raw.end() || !version->is_string())
        return manifest_error("missing `version` text");
    std::string version_text = version->get<std::string>();
    std::string_view semver_text = version_text;
    // At most one leading "v" is dropped, and only for the semver check: "v1.2.3" parses as 1.2.3
    // while versionText keeps "v1.2.3".
    if (semver_text.starts_with('v')) semver_text.remove_prefix(1);
    auto parsed_version = parse_semantic_version(semver_text);
    if (!parsed_version.ok())
        return manifest_error(
            fmt::format("`version` is not a semantic version: {}", parsed_version.error().message));

    TC_ASSIGN_OR_RETURN(auto notes, optional_text(raw, "notes"));
    TC_ASSIGN_OR_RETURN(auto date_text, optional_text(raw, "pub_date"));
    std::optional<DateTime> pub_date;
    if (date_text) {
        auto date = parse_rfc3339(*date_text);
        if (!date.ok())
            return manifest_error(
                fmt::format("`pub_date` is not an RFC 3339 time: {}", date.error().message));
        pub_date = *date;
    }
    auto platforms = raw.find("platforms");
    if (platforms != raw.end() && !platforms->is_object())
        return manifest_error("`platforms` must be an object");
    // For the top-level form only the presence of the keys is checked here; their types and the
    // URL are checked in select_package.
    if (platforms == raw.end() && (!raw.contains("url") || !raw.contains("signature")))
        return manifest_error("neither `platforms` nor `url` and `signature`");

    return UpdateManifest{std::move(parsed_version).value(), std::move(version_text),
                          std::move(notes), pub_date, std::move(raw)};
}

Result<ManifestPackage> select_package(const UpdateManifest& manifest,
                                       const std::vector<std::string>& targets, bool allow_http) {
    // With no platforms key, the top-level url and signature are used and target stays empty.
    auto platforms = manifest.raw.find("platforms");
    if (platforms == manifest.raw.end())
        return read_package(manifest.raw, "the manifest", allow_http);
    // Targets are tried in the given order, and the first one present wins even if a later one
    // also exists; a present but malformed entry returns an error rather than moving on to the
    // next target.
    for (const std::string& target : targets) {
        auto entry = platforms->find(target);
        if (entry == platforms->end()) continue;
        TC_ASSIGN_OR_RETURN(ManifestPackage package,
                            read_package(*entry, fmt::format("platform `{}`", target), allow_http));
        package.target = target;
        return package;
    }
    // The message names the last target in the list, or an empty name when the list is empty.
    return make_error(fmt::format("the update manifest has no package for target `{}`",
                                  targets.empty() ? std::string() : targets.back()));
}

}  // namespace tc
