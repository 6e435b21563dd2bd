// Prints the invoke key and invoke script of one new shell builder, for the test that
// compares two runs. A test program only: the product never shows its key.
#include <cstdio>

#include "runtime/process.h"
#include "shell/builder.h"

int main() {
    return tc::runtime_start([] {
        tc::ShellBuilder builder = tc::new_shell_builder();
        std::printf("%s\n%s", builder.state.invokeKey.c_str(), builder.state.invokeScript.c_str());
    });
}
