/*
 * Supplies the fixed source position reported by the context step's stops.
 */
#include "app/context_thread.h"

namespace tc {

SourcePosition context_step_position() { return SourcePosition{"src\\lib", 15, 14}; }

}  // namespace tc
