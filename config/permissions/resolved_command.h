// Granted and denied command entries: for one command key, where the calling page must
// come from and which window or web view labels it must carry. Built at start-up, read by
// the permission authority on every page call; the labels they are matched against come
// from the shell's own window records, the origin from the bridge's origin test.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/glob.h"
#include "support/ordered_map.h"

namespace tc {

// An entry for pages that the bridge classes as local.
struct LocalContext {};

// An entry for remote pages whose address matches `pattern` (a glob over the whole
// address text). Copies of an entry share the compiled pattern.
struct RemoteContext {
    std::shared_ptr<const GlobPattern> pattern;
    std::string text;
};

using ExecutionContext = std::variant<LocalContext, RemoteContext>;

struct ResolvedCommand {
    ExecutionContext executionContext;
    std::vector<GlobPattern> windows;
    std::vector<GlobPattern> webviews;
    std::optional<std::uint64_t> scopeId;  // carried: absent in every entry; no body reads scopes
};

using GrantList = std::vector<ResolvedCommand>;
// The command keys of the service groups: "plugin:" + group + "|" + command.
inline constexpr std::string_view kPluginPrefix = "plugin:";

// Command key ("plugin:" + group + "|" + command) to its entries in stored order.
using CommandGrantMap = OrderedTextMap<GrantList>;

inline std::optional<GrantList> resolved_command_map_insert(CommandGrantMap& commands,
                                                            std::string key, GrantList entries) {
    return ordered_map_insert(commands, std::move(key), std::move(entries));
}

}  // namespace tc
