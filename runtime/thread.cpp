#include "runtime/thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "runtime/os_error.h"
#include "runtime/stack_overflow.h"
#include "runtime/thread_record.h"

extern "C" [[gnu::noinline]] void tc_begin_short_backtrace(void (*body)(void*), void* context) {
    body(context);
    // Keeps the call from becoming a tail call, so this frame stays on the stack.
    asm volatile("" ::: "memory");
}

namespace tc {
namespace detail {
namespace {

std::atomic<std::uint64_t> g_next_runtime_id{1};
std::atomic<std::uint64_t> g_main_runtime_id{0};
thread_local SignalSafeThreadInfo t_info;
thread_local std::optional<std::string> t_name;

}  // namespace

SignalSafeThreadInfo& signal_safe_thread_info() { return t_info; }

std::uint64_t main_thread_runtime_id() { return g_main_runtime_id.load(); }

void mark_current_thread_as_main() { g_main_runtime_id.store(current_thread_runtime_id()); }

}  // namespace detail

std::uint64_t current_thread_runtime_id() {
    auto& info = detail::signal_safe_thread_info();
    if (info.runtime_id == 0) info.runtime_id = detail::g_next_runtime_id.fetch_add(1);
    return info.runtime_id;
}

std::uint32_t current_system_thread_id() { return static_cast<std::uint32_t>(syscall(SYS_gettid)); }

void set_current_thread_name(std::string name) {
    auto& info = detail::signal_safe_thread_info();
    info.name = nullptr;  // never let the overflow handler see a half-replaced name
    detail::t_name = std::move(name);
    // The kernel keeps 15 bytes and a terminator; interior NULs would cut it anyway.
    std::string system_name = detail::t_name->substr(0, 15);
    system_name = system_name.substr(0, system_name.find('\0'));
    pthread_setname_np(pthread_self(), system_name.c_str());
    info.name_size = detail::t_name->size();
    info.name = detail::t_name->data();
}

std::string thread_name_for_report() {
    if (detail::t_name) return *detail::t_name;
    auto main = detail::main_thread_runtime_id();
    if (main != 0 && current_thread_runtime_id() == main) return "main";
    return "<unnamed>";
}

NativeThread::~NativeThread() {
    // A handle nobody joined: let the thread release itself when it ends.
    if (m_handle != 0) pthread_detach(static_cast<pthread_t>(m_handle));
}

Status NativeThread::join() {
    auto handle = static_cast<pthread_t>(std::exchange(m_handle, 0));
    int result = pthread_join(handle, nullptr);
    if (result != 0) return os_error(result);
    return ok_status();
}

namespace {

struct StartPackage {
    std::optional<std::string> name;
    std::function<void()> body;
};

std::size_t default_stack_size() {
    if (const char* text = std::getenv("SHELL_MIN_STACK")) {
        std::size_t value = 0;
        std::string_view view(text);
        auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
        if (error == std::errc() && end == view.data() + view.size()) return value;
    }
    return kDefaultThreadStackSize;
}

void run_body(void* context) {
    try {
        (*static_cast<std::function<void()>*>(context))();
    } catch (Stop&) {
        // Reported where it was raised; ending this thread is all that is left to do.
    }
}

void* thread_start(void* raw) {
    auto* package = static_cast<StartPackage*>(raw);
    current_thread_runtime_id();
    if (package->name) set_current_thread_name(std::move(*package->name));
    detail::prepare_thread_for_overflow_report();
    tc_begin_short_backtrace(run_body, &package->body);
    // The body and everything it captured go before the thread ends, so that a joiner
    // finds itself the only holder of what they shared.
    delete package;
    detail::release_thread_overflow_report();
    return nullptr;
}

}  // namespace

Result<NativeThread> spawn_native_thread(ThreadOptions options, std::function<void()> body) {
    std::size_t stack_size = options.stack_size ? *options.stack_size : default_stack_size();
    std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    stack_size = std::max<std::size_t>(stack_size, PTHREAD_STACK_MIN);
    stack_size = (stack_size + page - 1) / page * page;

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int result = pthread_attr_setstacksize(&attributes, stack_size);
    if (result != 0) {
        pthread_attr_destroy(&attributes);
        return os_error(result);
    }
    auto* package = new StartPackage{std::move(options.name), std::move(body)};
    pthread_t handle{};
    result = pthread_create(&handle, &attributes, thread_start, package);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        delete package;
        return os_error(result);
    }
    return NativeThread(static_cast<unsigned long>(handle));
}

}  // namespace tc
