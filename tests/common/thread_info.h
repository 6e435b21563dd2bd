// Facts about the calling thread that tests check against what the runtime asked for.
#pragma once

#include <pthread.h>

#include <cstddef>

namespace tc::testing {

// The stack size the system gave the calling thread.
inline std::size_t current_thread_stack_size() {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    std::size_t size = 0;
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
    return size;
}

}  // namespace tc::testing
