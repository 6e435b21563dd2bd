/*
 * Decides whether an update is offered. check_for_update parses the running version, works out the
 * target names for this system and machine, and builds one HttpClient from the config's transport
 * flags and the call's proxy. It then asks each endpoint in order, filling the address template
 * with percent-encoded values. ask_endpoint fetches and parses the manifest, compares versions and
 * picks a package for the targets. The first endpoint that answers without an error decides the
 * result, and if all fail, the last error is returned.
 */
#include "updater/check.h"

#include <elf.h>
#include <fmt/format.h>

#include "support/ascii.h"
#include "updater/install.h"
#include "updater/manifest.h"

namespace tc {

std::string current_os() {
#if defined(__linux__)
    return "linux";
#elif defined(_WIN32)
    return "windows";
#elif defined(__APPLE__)
    return "darwin";
#else
#error "unknown operating system"
#endif
}

namespace {

// The one list of the machines this program builds for: the manifests' name for each, and
// the machine number its programs carry.
struct Architecture {
    const char* name;
    std::uint16_t elf_machine;
};
#if defined(__x86_64__)
constexpr Architecture kThisArchitecture{"x86_64", EM_X86_64};
#elif defined(__aarch64__)
constexpr Architecture kThisArchitecture{"aarch64", EM_AARCH64};
#elif defined(__i386__)
constexpr Architecture kThisArchitecture{"i686", EM_386};
#elif defined(__arm__)
constexpr Architecture kThisArchitecture{"armv7", EM_ARM};
#else
#error "unknown architecture"
#endif

}  // namespace

std::string current_arch() { return kThisArchitecture.name; }

std::uint16_t current_elf_machine() { return kThisArchitecture.elf_machine; }

// Only an AppImage run names an installer; elsewhere the target list holds just the plain target.
std::optional<std::string> current_installer() {
    if (running_appimage()) return std::string("appimage");
    return std::nullopt;
}

namespace {

// Values go into the address percent-encoded, so that a target given by a page cannot
// change the address's structure.
std::string url_component(std::string_view value) {
    std::string out;
    for (unsigned char c : value) {
        if (is_ascii_alphanumeric(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

}  // namespace

std::string fill_endpoint_template(std::string_view url, std::string_view current_version,
                                   std::string_view target, std::string_view arch) {
    // A parsed address keeps "{" and "}" as written in its query but percent-encodes them
    // in its path.
    static constexpr std::pair<std::string_view, int> kVariables[] = {
        {"{{current_version}}", 0},         {"{{target}}", 1},         {"{{arch}}", 2},
        {"%7B%7Bcurrent_version%7D%7D", 0}, {"%7B%7Btarget%7D%7D", 1}, {"%7B%7Barch%7D%7D", 2}};
    std::string out;
    while (!url.empty()) {
        bool replaced = false;
        for (const auto& [name, which] : kVariables) {
            if (url.starts_with(name)) {
                out += url_component(which == 0 ? current_version : which == 1 ? target : arch);
                url.remove_prefix(name.size());
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            out.push_back(url.front());
            url.remove_prefix(1);
        }
    }
    return out;
}

namespace {

Result<std::optional<UpdateRelease>> ask_endpoint(const HttpClient& client, const std::string& url,
                                                  const CheckOptions& options,
                                                  const SemanticVersion& current,
                                                  const std::vector<std::string>& targets,
                                                  bool allow_http, bool allow_downgrades) {
    // The call's timeout fills both timeout fields.
    HttpRequest request{url, options.headers, options.timeout, options.timeout, nullptr};
    // The body is capped at kMaxManifestSize.
    TC_ASSIGN_OR_RETURN(HttpResponse response, client.get(request, kMaxManifestSize));
    long status = response.head.status;
    // 204 means no update. It counts as an answer, not an error, so no later endpoint is asked.
    if (status == 204) return std::optional<UpdateRelease>();
    // Any other status outside 2xx is an error, so check_for_update moves on to the next endpoint.
    if (status < 200 || status > 299)
        return make_error(
            fmt::format("the update server {} answered with HTTP status {}", url, status));
    TC_ASSIGN_OR_RETURN(UpdateManifest manifest, parse_update_manifest(response.body));
    // Nothing newer is no update, whatever the manifest holds for this platform.
    auto order = manifest.version <=> current;
    // With current 1.0.2, a manifest version 2.0.0 is offered, 1.0.0 only when downgrades are
    // allowed, and 1.0.2 never.
    bool offered = order == std::strong_ordering::greater ||
                   (allow_downgrades && order != std::strong_ordering::equal);
    if (!offered) return std::optional<UpdateRelease>();
    TC_ASSIGN_OR_RETURN(ManifestPackage package, select_package(manifest, targets, allow_http));

    UpdateRelease release;
    release.currentVersion = current.to_string();
    release.version = manifest.version.to_string();
    release.versionText = manifest.versionText;
    if (manifest.pubDate) release.date = format_rfc3339(*manifest.pubDate);
    release.body = manifest.notes;
    release.rawJson = std::move(manifest.raw);
    release.downloadUrl = std::move(package.url);
    release.signature = std::move(package.signature);
    // A package without a target takes the last one in the list, the plain target without an
    // installer.
    release.target = package.target.empty() ? targets.back() : std::move(package.target);
    return std::optional<UpdateRelease>(std::move(release));
}

}  // namespace

Result<std::optional<UpdateRelease>> check_for_update(const Config& config,
                                                      const CheckOptions& options) {
    std::string_view current_text = options.currentVersion;
    // Accepts "v1.2.3" as well as "1.2.3".
    if (current_text.starts_with('v')) current_text.remove_prefix(1);
    auto current = parse_semantic_version(current_text);
    if (!current.ok())
        return make_error(
            fmt::format("this program's version is invalid: {}", current.error().message));
    // This also ensures the loop runs at least once, so last_error is set if every endpoint fails.
    if (config.endpoints.empty()) return make_error("no update endpoints are configured");

    std::string arch = current_arch();
    // By default the address gets "linux" but the manifest lookup uses "linux-x86_64";
    // options.target replaces both.
    std::string url_target = options.target.value_or(current_os());
    std::string json_target = options.target.value_or(current_os() + "-" + arch);
    std::vector<std::string> targets;
    // With an installer, a name such as "linux-x86_64-appimage" is listed before the plain target.
    if (options.installer) targets.push_back(json_target + "-" + *options.installer);
    targets.push_back(json_target);

    HttpClient client(HttpClientOptions{config.dangerousAcceptInvalidCerts,
                                        config.dangerousAcceptInvalidHostnames,
                                        config.dangerousInsecureTransportProtocol, options.proxy});
    // The call's choice overrides the config's.
    bool allow_downgrades = options.allowDowngrades.value_or(config.allowDowngrades);
    std::optional<Error> last_error;
    for (const Url& endpoint : config.endpoints) {
        std::string url =
            fill_endpoint_template(endpoint.href(), current->to_string(), url_target, arch);
        auto answer = ask_endpoint(client, url, options, *current, targets,
                                   config.dangerousInsecureTransportProtocol, allow_downgrades);
        // An answer of "no update" also ends the search.
        if (answer.ok()) return answer;
        last_error = answer.take_error();
    }
    return std::move(*last_error);
}

}  // namespace tc
