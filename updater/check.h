// Asks the update endpoints whether a newer version exists. Blocking: the update commands
// run it on a worker thread. The endpoints' answers are untrusted server input.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/json_value.h"
#include "support/result.h"
#include "updater/config.h"
#include "updater/http_client.h"

namespace tc {

// An offered update: what the page is told, plus what the download needs.
struct UpdateRelease {
    std::string currentVersion;
    std::string version;              // normalised semantic version, no leading "v"
    std::string versionText;          // as the manifest wrote it
    std::optional<std::string> date;  // RFC 3339, null when the manifest has no pub_date
    std::optional<std::string> body;  // the notes
    JsonValue rawJson;                // the manifest as received
    std::string target;               // the manifest key the package came from
    std::string downloadUrl;
    std::string signature;  // base64 of the minisign signature file
};

struct CheckOptions {
    std::string currentVersion;  // this program's version (semantic)
    HttpHeaders headers;
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<std::string> proxy;
    // Replaces the "<os>-<arch>" target (and the {{target}} variable) when given.
    std::optional<std::string> target;
    // Replaces the setting when given.
    std::optional<bool> allowDowngrades;
    // The installer kind of this build ("appimage", "msi", "nsis"); "<target>-<installer>"
    // is looked up before "<target>".
    std::optional<std::string> installer;
};

// "linux", "x86_64", "linux-x86_64" for this build.
std::string current_os();
std::string current_arch();
// The ELF machine number of this machine's programs.
std::uint16_t current_elf_machine();
// "appimage" when running from an AppImage (running_appimage()), else nothing.
std::optional<std::string> current_installer();

// Fills {{current_version}}, {{target}} and {{arch}} in an endpoint address.
std::string fill_endpoint_template(std::string_view url, std::string_view current_version,
                                   std::string_view target, std::string_view arch);

// Tries the endpoints in order: 204 means no update; any other non-2xx answer, a network
// error or an unusable manifest moves on to the next, and when all fail the last error is
// returned. nullopt: no update.
Result<std::optional<UpdateRelease>> check_for_update(const Config& config,
                                                      const CheckOptions& options);

}  // namespace tc
