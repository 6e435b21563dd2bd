// System errors (errno values) as error values, with the display and debug forms that
// stops and callers show. Used by runtime/ and by any code that calls the system.
#pragma once

#include "support/result.h"

namespace tc {

// Display: "<system text> (os error N)"; debug: Os(N, <ERRNO NAME>, "<system text>").
Error os_error(int code);

}  // namespace tc
