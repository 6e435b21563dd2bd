// Inside the runtime only: the stack-overflow reporter. install_stack_overflow_reporter
// sets the process-wide SIGSEGV/SIGBUS handler once; prepare_thread_for_overflow_report
// gives the calling thread its alternate signal stack and records its guard area.
#pragma once

namespace tc::detail {

void install_stack_overflow_reporter();
void prepare_thread_for_overflow_report();
// Releases what prepare_thread_for_overflow_report made; run before the thread ends.
void release_thread_overflow_report();

}  // namespace tc::detail
