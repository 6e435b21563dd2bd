// The program's start routine: assembles the shell builder, has the Context built on its
// own thread, builds the shell and runs it. Called once by main, on the main thread.
#pragma once

#include "runtime/stop.h"
#include "shell/builder.h"
#include "support/result.h"

namespace tc {

[[noreturn]] void run();

// The builder as run() hands it to the build: defaults, the update service, setup_hook.
ShellBuilder assemble_shell_builder();

// The stop of a failed shell build, at the program's fixed position.
[[noreturn]] void stop_for_build_failure(const Error& error);

}  // namespace tc
