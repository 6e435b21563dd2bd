/*
 * Reads SHELL_BACKTRACE once and turns the calling thread's stack into report text.
 * format_backtrace captures up to 256 return addresses and resolves each through dladdr1 to a
 * module and a demangled name. The short style then drops the runtime's stop frames at the top and
 * everything from the frame whose symbol starts at tc_begin_short_backtrace downward. The full
 * style also prints each raw address and its module under the name.
 */
#include "runtime/backtrace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "runtime/thread_record.h"

namespace tc::detail {

BacktraceStyle backtrace_setting() {
    // A function-local static is initialised once, thread-safely. Changes to the variable after
    // the first call have no effect.
    static const BacktraceStyle setting = [] {
        const char* value = std::getenv("SHELL_BACKTRACE");
        if (!value || std::string_view(value) == "0") return BacktraceStyle::kOff;
        if (std::string_view(value) == "full") return BacktraceStyle::kFull;
        return BacktraceStyle::kShort;
    }();
    return setting;
}

namespace {

struct Frame {
    std::string name;  // demangled symbol, empty when unknown
    std::string module;
    const void* symbol_start = nullptr;
};

Frame resolve(void* address) {
    Frame frame;
    Dl_info info{};
    const ElfW(Sym)* symbol = nullptr;
    // A return address points after the call; step back into the calling instruction.
    auto* inside = static_cast<char*>(address) - 1;
    // RTLD_DL_SYMENT also returns the ELF symbol entry, whose st_size is used below. If the lookup
    // fails, the frame stays empty.
    if (dladdr1(inside, &info, const_cast<void**>(reinterpret_cast<const void**>(&symbol)),
                RTLD_DL_SYMENT) == 0)
        return frame;
    if (info.dli_fname) frame.module = info.dli_fname;
    // dladdr names the nearest exported symbol below the address; a function of our own
    // that is not exported must not take its neighbour's name.
    bool contained =
        symbol && info.dli_saddr && inside < static_cast<char*>(info.dli_saddr) + symbol->st_size;
    if (!contained) return frame;
    frame.symbol_start = info.dli_saddr;
    if (info.dli_sname) {
        int status = 0;
        // __cxa_demangle returns malloc'd text or null. Plain C names fail to demangle and keep
        // their raw form.
        char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        frame.name = (status == 0 && demangled) ? demangled : info.dli_sname;
        std::free(demangled);
    }
    return frame;
}

bool is_runtime_stop_frame(std::string_view name) {
    static constexpr std::string_view kPrefixes[] = {
        "tc::detail::",
        "tc::stop(",
        "tc::stop_at(",
        "tc::stop_without_unwinding(",
    };
    for (auto prefix : kPrefixes) {
        if (name.substr(0, prefix.size()) == prefix) return true;
    }
    return false;
}

std::string hex(const void* address) {
    static constexpr char kDigits[] = "0123456789abcdef";
    auto value = reinterpret_cast<std::uintptr_t>(address);
    std::string out;
    do {
        // Digits come out least significant first, so each one is inserted at the front. The
        // do-while loop makes a null address print as "0x0".
        out.insert(out.begin(), kDigits[value & 0xf]);
        value >>= 4;
    } while (value);
    return "0x" + out;
}

}  // namespace

std::string format_backtrace(BacktraceStyle style) {
    std::array<void*, 256> addresses{};
    int count = backtrace(addresses.data(), static_cast<int>(addresses.size()));
    const void* marker = reinterpret_cast<const void*>(&tc_begin_short_backtrace);

    std::vector<Frame> frames;
    frames.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) frames.push_back(resolve(addresses[i]));

    std::size_t first = 0;
    std::size_t end = frames.size();
    if (style == BacktraceStyle::kShort) {
        // The report and the stop machinery say nothing: start below their last frame.
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // The loop keeps the last match, so first lands just below the deepest runtime frame.
            // For example, if frames 0–2 are tc::detail:: and frame 3 is tc::stop(, first becomes
            // 4.
            if (is_runtime_stop_frame(frames[i].name)) first = i + 1;
        }
        for (std::size_t i = first; i < frames.size(); ++i) {
            // symbol_start is set only for contained symbols, so the marker is recognised by its
            // start address. The marker frame itself is excluded; if there is no marker, every
            // frame is kept.
            if (frames[i].symbol_start == marker) {
                end = i;
                break;
            }
        }
    }
    std::string out = "stack backtrace:\n";
    for (std::size_t i = first; i < end; ++i) {
        std::string index = std::to_string(i - first);
        out += "  ";
        // Indices restart at zero from first and are right-aligned to three places, as in "    7:
        // name".
        out.append(index.size() < 3 ? 3 - index.size() : 0, ' ');
        out += index + ": " + (frames[i].name.empty() ? "<unknown>" : frames[i].name) + "\n";
        if (style == BacktraceStyle::kFull) {
            out += "             at " + hex(addresses[i]);
            if (!frames[i].module.empty()) out += " in " + frames[i].module;
            out += "\n";
        }
    }
    return out;
}

}  // namespace tc::detail
