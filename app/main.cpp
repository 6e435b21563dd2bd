/*
 * Entry point: hands run() to runtime_start and returns whatever status that yields.
 */
#include "app/run.h"
#include "runtime/process.h"

int main() {
    return tc::runtime_start([] { tc::run(); });
}
