/*
 * Defines the program's set-up hook, which succeeds without touching the app.
 */
#include "app/setup_hook.h"

namespace tc {

Status setup_hook(ShellApp&) { return ok_status(); }

}  // namespace tc
