// System errors (errno values) as error values, with the display and debug forms that
// stops and callers show. Used by runtime/ and by any code that calls the system.
#pragma once

#include <string>

#include "support/result.h"

namespace tc {

// Display: "<system text> (os error N)"; debug: Os(N, <ERRNO NAME>, "<system text>").
Error os_error(int code);

// The system text alone ("Permission denied"), for messages that name the error in a sentence
// of their own. Untranslated and safe on any thread, unlike strerror.
std::string os_error_text(int code);

}  // namespace tc
