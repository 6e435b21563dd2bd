// `build_shell_app`: the whole build of the application shell from the builder's parts
// and the `Context`, in its stages (shell state, window system, built-in groups, service
// initialisation). Called once by the start routine on the main thread.
#pragma once

#include "config/context.h"
#include "shell/app.h"

namespace tc {

// The first failing stage's error is returned; the partly built shell is released.
Result<ShellApp> build_shell_app(ShellStateParts state, ShellRuntimeParts runtime, Context context);

}  // namespace tc
