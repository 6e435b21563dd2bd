// Drives the start routine's context step with a body chosen by the first argument, for
// the process tests of that step.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "app/context_thread.h"
#include "runtime/process.h"
#include "runtime/stop.h"
#include "tests/common/thread_info.h"

namespace {

// Leaves too little address space for an 8 MiB stack, so the system refuses the thread.
void limit_address_space() {
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + 2 * 1024 * 1024;
    rlimit bounds{limit, limit};
    setrlimit(RLIMIT_AS, &bounds);
}

void run_mode(std::string_view mode) {
    if (mode == "value") {
        auto text = tc::build_on_context_thread<std::string>([] {
            return tc::testing::current_system_thread_name() + " " +
                   std::to_string(tc::testing::current_thread_stack_size());
        });
        std::printf("%s\n", text.c_str());
    }
    if (mode == "stop") {
        tc::build_on_context_thread<int>(
            []() -> int { tc::stop("the context could not be built"); });
        std::printf("after the context step\n");
    }
    if (mode == "refused") {
        limit_address_space();
        tc::build_on_context_thread<int>([] { return 1; });
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string_view mode = argc > 1 ? argv[1] : "";
    return tc::runtime_start([&] { run_mode(mode); });
}
