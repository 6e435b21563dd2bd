/*
 * Reads a ZIP update package through libzip, which is loaded with dlopen on first use and cached.
 * Both entry points get the function table from zip_library, open the archive with consistency
 * checks, and pass it to check_archive, which demands one stored, unencrypted entry with a plain
 * name. Extraction then streams that entry to a caller's sink and compares the byte count with the
 * declared size. The deleters call libzip() again, and they are only created after zip_library has
 * succeeded.
 */
#include "updater/zip_package.h"

#include <dlfcn.h>
#include <fmt/format.h>
#include <unistd.h>
#include <zip.h>

#include <memory>
#include <optional>
#include <vector>

#ifndef TC_LIBZIP_SONAME
#error "TC_LIBZIP_SONAME must name the libzip this build was made against"
#endif

namespace tc {
namespace {

// libzip is loaded the first time a ZIP package is read, not at every start: with the
// cryptography library it needs it would otherwise keep about 1.5 MiB resident in a program
// that almost never sees a ZIP package.
#define TC_LIBZIP_FUNCTIONS(X)  \
    X(zip_discard)              \
    X(zip_error_fini)           \
    X(zip_error_init)           \
    X(zip_error_init_with_code) \
    X(zip_error_strerror)       \
    X(zip_fclose)               \
    X(zip_fdopen)               \
    X(zip_file_strerror)        \
    X(zip_fopen_index)          \
    X(zip_fread)                \
    X(zip_get_error)            \
    X(zip_get_num_entries)      \
    X(zip_open_from_source)     \
    X(zip_source_buffer_create) \
    X(zip_source_free)          \
    X(zip_stat_index)           \
    X(zip_stat_init)

// Holds one function pointer per name in the list above, each typed from libzip's own declaration
// by decltype.
struct Libzip {
#define TC_LIBZIP_POINTER(name) decltype(&::name) name = nullptr;
    TC_LIBZIP_FUNCTIONS(TC_LIBZIP_POINTER)
#undef TC_LIBZIP_POINTER
};

// The library, or nothing when it cannot be loaded. Loaded once and kept.
const Libzip* libzip() {
    // The lambda runs once, on the first call, and its result is kept for the program's life. A
    // failed dlopen or any unresolved symbol makes every later call return nullptr as well, with
    // no retry.
    static const std::optional<Libzip> loaded = []() -> std::optional<Libzip> {
        void* handle = ::dlopen(TC_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return std::nullopt;
        Libzip functions;
        bool complete = true;
#define TC_LIBZIP_RESOLVE(name)                                                   \
    functions.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
    complete = complete && functions.name != nullptr;
        TC_LIBZIP_FUNCTIONS(TC_LIBZIP_RESOLVE)
#undef TC_LIBZIP_RESOLVE
        if (!complete) return std::nullopt;
        return functions;
    }();
    return loaded ? &*loaded : nullptr;
}

Error zip_error(std::string_view what) {
    return make_error(fmt::format("invalid update package archive: {}", what));
}

Result<const Libzip*> zip_library() {
    if (const Libzip* zip = libzip()) return zip;
    return make_error(
        fmt::format("ZIP update packages cannot be read on this machine: {} could not be loaded",
                    TC_LIBZIP_SONAME));
}

struct ZipClose {
    void operator()(zip_t* archive) const { libzip()->zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipClose>;
struct ZipFileClose {
    void operator()(zip_file_t* file) const { libzip()->zip_fclose(file); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileClose>;

// libzip describes a bare error code only through a zip_error_t, so one is built, read and
// released here.
std::string libzip_text(const Libzip& zip, int code) {
    zip_error_t error;
    zip.zip_error_init_with_code(&error, code);
    std::string text = zip.zip_error_strerror(&error);
    zip.zip_error_fini(&error);
    return text;
}

// Accepts only a single path component: "app" passes, while "bin/app", "..\app", "C:app" and ""
// fail.
bool safe_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos && name.find(':') == std::string_view::npos;
}

Result<ZipPackageEntry> check_archive(const Libzip& zip, zip_t* archive) {
    zip_int64_t count = zip.zip_get_num_entries(archive, 0);
    if (count == 0) return zip_error("it is empty");
    if (count != 1) return zip_error(fmt::format("it holds {} entries instead of one file", count));
    zip_stat_t stat;
    zip.zip_stat_init(&stat);
    // ZIP_FL_ENC_RAW gives the name bytes as stored, so the name check sees them undecoded.
    if (zip.zip_stat_index(archive, 0, ZIP_FL_ENC_RAW, &stat) != 0)
        return zip_error("its entry cannot be read");
    const zip_uint64_t needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE |
                                ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    // Each field read below must be flagged in stat.valid, or the entry is refused.
    if ((stat.valid & needed) != needed) return zip_error("its entry is incomplete");
    std::string name = stat.name;
    if (!safe_name(name))
        return zip_error(
            fmt::format("the entry name {} is not a plain file name", debug_quote(name)));
    if (stat.encryption_method != ZIP_EM_NONE) return zip_error("its entry is encrypted");
    // A stored entry has equal size and compressed size, so a mismatch is refused even when the
    // method is store.
    if (stat.comp_method != ZIP_CM_STORE || stat.size != stat.comp_size)
        return zip_error("its entry is compressed");
    return ZipPackageEntry{std::move(name), stat.size};
}

}  // namespace

bool looks_like_zip(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == 3 &&
           bytes[3] == 4;
}

Result<ZipPackageEntry> inspect_zip_package(std::span<const std::uint8_t> bytes) {
    TC_ASSIGN_OR_RETURN(const Libzip* zip, zip_library());
    zip_error_t error;
    zip->zip_error_init(&error);
    // The 0 tells the source not to free the bytes, so the caller's span must outlive it. The
    // archive is closed before this function returns.
    zip_source_t* source = zip->zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) {
        zip->zip_error_fini(&error);
        return zip_error("out of memory");
    }
    ZipArchive archive(zip->zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        // When opening fails, the source is still the caller's to free; on success the archive
        // owns it.
        zip->zip_source_free(source);
        std::string text = zip->zip_error_strerror(&error);
        zip->zip_error_fini(&error);
        return zip_error(text);
    }
    zip->zip_error_fini(&error);
    return check_archive(*zip, archive.get());
}

Result<ZipPackageEntry> extract_zip_package(
    int fd, const std::function<Status(std::span<const std::uint8_t>)>& sink) {
    TC_ASSIGN_OR_RETURN(const Libzip* zip, zip_library());
    // libzip gets its own duplicate and closes it with the archive, leaving fd open. The duplicate
    // shares fd's file offset, so the rewind also moves the caller's position.
    int own_fd = ::dup(fd);
    if (own_fd < 0 || ::lseek(own_fd, 0, SEEK_SET) != 0) {
        if (own_fd >= 0) ::close(own_fd);
        return zip_error("the downloaded file cannot be read");
    }
    int code = 0;
    ZipArchive archive(zip->zip_fdopen(own_fd, ZIP_RDONLY | ZIP_CHECKCONS, &code));
    // A failed zip_fdopen does not take the descriptor, hence the explicit close.
    if (!archive) {
        ::close(own_fd);
        return zip_error(libzip_text(*zip, code));
    }
    TC_ASSIGN_OR_RETURN(ZipPackageEntry entry, check_archive(*zip, archive.get()));
    ZipFile file(zip->zip_fopen_index(archive.get(), 0, 0));
    if (!file) return zip_error(zip->zip_error_strerror(zip->zip_get_error(archive.get())));
    std::vector<std::uint8_t> buffer(64 * 1024);
    std::uint64_t total = 0;
    for (;;) {
        zip_int64_t got = zip->zip_fread(file.get(), buffer.data(), buffer.size());
        if (got < 0) return zip_error(zip->zip_file_strerror(file.get()));
        if (got == 0) break;
        total += static_cast<std::uint64_t>(got);
        // The total is checked before each chunk reaches the sink. With a declared size of 100000
        // and reads of 65536 and 40000 bytes, the second read brings the total to 105536, and that
        // chunk is never passed on.
        if (total > entry.size) return zip_error("its entry is longer than it declares");
        // A sink error ends extraction and is returned unchanged.
        TC_TRY(sink({buffer.data(), static_cast<std::size_t>(got)}));
    }
    if (total != entry.size) return zip_error("its entry is shorter than it declares");
    return entry;
}

}  // namespace tc
