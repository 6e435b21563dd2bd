// Replaces the global operator new family for executables: a failed allocation is no
// stop. It writes one line and aborts, with no unwinding and no clean-up. Linked as an
// object into every executable (see tc_link_alloc_failure).
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string_view>

namespace {

// The message is built in a 96-byte stack buffer. The prefix is 21 characters, a 64-bit size is at
// most 20 digits and the suffix is 14, so it always fits. For example, size 4096 gives "memory
// allocation of 4096 bytes failed".
[[noreturn]] void allocation_failed(std::size_t size) noexcept {
    // No allocation from here on: the text is put together on the stack.
    constexpr std::string_view kPrefix = "memory allocation of ";
    constexpr std::string_view kSuffix = " bytes failed\n";
    char line[96];
    char* end = std::copy(kPrefix.begin(), kPrefix.end(), line);
    end = std::to_chars(end, line + sizeof line, size).ptr;
    end = std::copy(kSuffix.begin(), kSuffix.end(), end);
    std::size_t used = static_cast<std::size_t>(end - line);
    // This writes straight to descriptor 2 with no stdio buffer. The result is ignored because
    // nothing further can be done before aborting.
    ssize_t ignored = ::write(STDERR_FILENO, line, used);
    (void)ignored;
    std::abort();
}

// Asking for one byte when the size is zero means a zero-size new still gets its own pointer, so a
// null result can only mean failure.
void* allocate(std::size_t size) noexcept { return std::malloc(size == 0 ? 1 : size); }

// posix_memalign needs a power of two that is a multiple of sizeof(void*), so smaller alignments
// are raised to it. For example, alignment 4 on a 64-bit build becomes 8.
void* allocate_aligned(std::size_t size, std::align_val_t alignment) noexcept {
    auto align = static_cast<std::size_t>(alignment);
    if (align < sizeof(void*)) align = sizeof(void*);
    void* memory = nullptr;
    if (posix_memalign(&memory, align, size == 0 ? 1 : size) != 0) return nullptr;
    return memory;
}

}  // namespace

// The throwing forms never throw bad_alloc and never return null. On failure they report the size
// and abort.
void* operator new(std::size_t size) {
    if (void* memory = allocate(size)) return memory;
    allocation_failed(size);
}
void* operator new[](std::size_t size) {
    if (void* memory = allocate(size)) return memory;
    allocation_failed(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* memory = allocate_aligned(size, alignment)) return memory;
    allocation_failed(size);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    if (void* memory = allocate_aligned(size, alignment)) return memory;
    allocation_failed(size);
}
// The nothrow forms keep their contract: the caller asked to see the failure.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_aligned(size, alignment);
}

// Every delete form calls free, since both malloc and posix_memalign memory is released that way.
// The size and alignment arguments are not needed.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(memory);
}
