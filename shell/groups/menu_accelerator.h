// Reads accelerator texts that pages send ("CmdOrCtrl+Shift+S") into key combinations the
// window layer can compare with key presses. Page input: every text is checked here.
#pragma once

#include <string_view>

#include "shell/loop/native_menu.h"
#include "support/result.h"

namespace tc {

// Modifiers (any case): CmdOrCtrl, CommandOrControl, Ctrl, Control and Shift, Alt, Option,
// Super, Cmd, Command, Meta (the last three are Super here). Then exactly one key: a letter,
// a digit, F1..F24, a named key (Enter, Tab, Space, Backspace, Delete, Insert, Escape, Home,
// End, PageUp, PageDown, Up, Down, Left, Right and the Arrow* forms) or a punctuation key
// (- = , . / ; ' [ ] \ ` or their names). Errors: "invalid accelerator `{text}`: {why}".
Result<Accelerator> parse_accelerator(std::string_view text);

}  // namespace tc
