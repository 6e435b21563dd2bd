// The twelve compiled-in permission manifests and the granted command table resolved from
// them. generated_context calls both builders once at start-up, in this order, and hands
// the results to new_permission_authority; nothing here reads outside input.
#pragma once

#include "config/permissions/permission.h"
#include "config/permissions/resolved_command.h"
#include "support/result.h"

namespace tc {

// "core", the nine "core:" groups, "log" and "updater", each with an allow and a deny
// permission per command and its default set in stored order.
ManifestMap build_permission_manifests();

// `allowedCommands`: window "main", local pages, every command that the default sets named
// by "core" and the "updater" default set allow (101 keys, one entry each). Fails only when
// the label pattern does not compile; the caller turns that into the context stop.
Result<CommandGrantMap> build_allowed_commands(const ManifestMap& manifests);

}  // namespace tc
