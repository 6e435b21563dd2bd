// The update group's command bodies (`check`, `download`, `install`,
// `download_and_install`): page arguments in, the update core run on the worker pool, the
// offered update kept in the shell's resource table. Called by the command bridge with
// untrusted page calls; the network and the disk are never touched on the main thread.
#pragma once

#include <string_view>
#include <vector>

#include "shell/groups/command_table.h"
#include "updater/download.h"

namespace tc {

CommandGroup::Dispatcher updater_dispatcher();

// The message a download's channel receives for `event`:
// {"event":"Started","data":{"contentLength":n|null}},
// {"event":"Progress","data":{"chunkLength":n}},
// {"event":"Finished"}.
JsonValue download_event_message(const DownloadEvent& event);

// The `headers` argument: an array of [name, value] pairs, or an object of texts.
Result<HttpHeaders> read_headers_arg(const Args& args, std::string_view name);

}  // namespace tc
