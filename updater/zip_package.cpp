#include "updater/zip_package.h"

#include <fmt/format.h>
#include <unistd.h>
#include <zip.h>

#include <memory>
#include <vector>

namespace tc {
namespace {

struct ZipClose {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipClose>;
struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileClose>;

Error zip_error(std::string_view what) {
    return make_error(fmt::format("invalid update package archive: {}", what));
}

std::string libzip_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

bool safe_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos && name.find(':') == std::string_view::npos;
}

Result<ZipPackageEntry> check_archive(zip_t* archive) {
    zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count == 0) return zip_error("it is empty");
    if (count != 1) return zip_error(fmt::format("it holds {} entries instead of one file", count));
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, 0, ZIP_FL_ENC_RAW, &stat) != 0)
        return zip_error("its entry cannot be read");
    const zip_uint64_t needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE |
                                ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    if ((stat.valid & needed) != needed) return zip_error("its entry is incomplete");
    std::string name = stat.name;
    if (!safe_name(name))
        return zip_error(
            fmt::format("the entry name {} is not a plain file name", debug_quote(name)));
    if (stat.encryption_method != ZIP_EM_NONE) return zip_error("its entry is encrypted");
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
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) {
        zip_error_fini(&error);
        return zip_error("out of memory");
    }
    ZipArchive archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        zip_source_free(source);
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return zip_error(text);
    }
    zip_error_fini(&error);
    return check_archive(archive.get());
}

Result<ZipPackageEntry> extract_zip_package(
    int fd, const std::function<Status(std::span<const std::uint8_t>)>& sink) {
    int own_fd = ::dup(fd);
    if (own_fd < 0 || ::lseek(own_fd, 0, SEEK_SET) != 0) {
        if (own_fd >= 0) ::close(own_fd);
        return zip_error("the downloaded file cannot be read");
    }
    int code = 0;
    ZipArchive archive(zip_fdopen(own_fd, ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive) {
        ::close(own_fd);
        return zip_error(libzip_text(code));
    }
    TC_ASSIGN_OR_RETURN(ZipPackageEntry entry, check_archive(archive.get()));
    ZipFile file(zip_fopen_index(archive.get(), 0, 0));
    if (!file) return zip_error(zip_error_strerror(zip_get_error(archive.get())));
    std::vector<std::uint8_t> buffer(64 * 1024);
    std::uint64_t total = 0;
    for (;;) {
        zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
        if (got < 0) return zip_error(zip_file_strerror(file.get()));
        if (got == 0) break;
        total += static_cast<std::uint64_t>(got);
        if (total > entry.size) return zip_error("its entry is longer than it declares");
        TC_TRY(sink({buffer.data(), static_cast<std::size_t>(got)}));
    }
    if (total != entry.size) return zip_error("its entry is shorter than it declares");
    return entry;
}

}  // namespace tc
