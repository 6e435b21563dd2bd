/*
 * Supplies the error that Mutex::lock returns for a poisoned lock.
 */
#include "runtime/sync.h"

namespace tc {

Error poisoned_lock_error() {
    return make_error("a thread stopped while it held this lock", "Poisoned");
}

}  // namespace tc
