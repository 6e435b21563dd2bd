// The update service's settings (`Config`), read from the "updater" entry of the
// configuration's `plugins` map when the service is first initialised. The entry is
// compiled in, but the reader treats it as untrusted input: every failure is a value.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_value.h"
#include "support/result.h"
#include "support/url.h"

namespace tc {

enum class WindowsUpdateInstallMode { BasicUi, Quiet, Passive };

struct WindowsConfig {
    std::vector<std::string> installerArgs;
    WindowsUpdateInstallMode installMode = WindowsUpdateInstallMode::Passive;

    bool operator==(const WindowsConfig&) const = default;
};

struct Config {
    bool dangerousInsecureTransportProtocol = false;
    bool dangerousAcceptInvalidCerts = false;
    bool dangerousAcceptInvalidHostnames = false;
    std::vector<Url> endpoints;
    std::string pubkey;
    bool requireSignedVersion = false;
    bool allowDowngrades = false;
    // Carried: only the Windows installer's command line reads it (windows_installer.h), and
    // the Linux install starts the new program itself.
    std::optional<WindowsConfig> windows;

    bool operator==(const Config&) const = default;
};

// Reads the settings from a JSON value (object or array form) and checks that every
// endpoint uses https unless dangerousInsecureTransportProtocol is set. The error's
// message is the reader's own text ("missing field `pubkey`", ...).
Result<Config> parse_config(const JsonValue& value);

// The same from JSON text; a key written twice in one object of the text is a
// duplicate too.
Result<Config> parse_config_text(std::string_view text);

}  // namespace tc
