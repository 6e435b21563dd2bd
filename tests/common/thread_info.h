// Facts about the calling thread that tests check against what the runtime asked for.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <string>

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

// The name the system holds for the calling thread (at most 15 bytes).
inline std::string current_system_thread_name() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

}  // namespace tc::testing
