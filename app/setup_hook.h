// The program's own set-up hook, run once by the window set-up after the configured
// windows exist. Called by the shell only.
#pragma once

#include "shell/app.h"
#include "support/result.h"

namespace tc {

// Does nothing and reports success.
Status setup_hook(ShellApp& app);

}  // namespace tc
