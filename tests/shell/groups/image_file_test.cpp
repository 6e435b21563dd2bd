// Reading the image files pages name: only regular files are opened (a pipe is not even
// opened, which inotify would report), through links too, and within the size bound.
#include "shell/groups/image_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tc {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty directory under the system temp path, named by process id so concurrent
// test processes do not share it. SetUp first removes anything left there by an earlier run.
class ImageFile : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("tc-image-file-" + std::to_string(getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        // The error_code overload keeps a cleanup failure from throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    std::string path(const char* name) const { return (m_dir / name).string(); }

    fs::path m_dir;
};

// Turns a successful read into the fixed text "(read)", so a file that should have been refused
// shows up as a plain string mismatch.
std::string error_of(const Result<std::vector<std::uint8_t>>& result) {
    return result.ok() ? std::string("(read)") : result.error().message;
}

TEST_F(ImageFile, APipeIsRefusedWithoutBeingOpened) {
    const std::string fifo = path("pipe.png");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Non-blocking, so `opened` returns false at once when no IN_OPEN event is queued, rather than
    // waiting for one.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);
    const auto opened = [watch] {
        alignas(inotify_event) char buffer[4096];
        return ::read(watch, buffer, sizeof buffer) > 0;
    };

    EXPECT_EQ(error_of(read_image_file(fifo)), "image path `" + fifo + "` is not a regular file");
    EXPECT_FALSE(opened()) << "the pipe was opened, which wakes a writer waiting on it";

    // The probe sees an open when there is one.
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_TRUE(opened());
    ::close(watch);
}

TEST_F(ImageFile, RegularFilesAndLinksToThemAreReadOthersRefused) {
    { std::ofstream(path("small.png"), std::ios::binary) << "abc"; }
    fs::create_symlink(path("small.png"), path("link.png"));
    fs::create_directories(path("folder.png"));
    { std::ofstream(path("huge.png"), std::ios::binary); }
    // Extends the file to one byte over the limit without writing any data.
    fs::resize_file(path("huge.png"), kMaxImageFileBytes + 1);  // sparse

    EXPECT_EQ(read_image_file(path("small.png")).value(),
              (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    EXPECT_EQ(read_image_file(path("link.png")).value(),
              (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    // Also covers a missing file, whose error text comes from the system, an empty path, a path
    // with an embedded NUL byte, and a character device.
    const struct {
        std::string given;
        std::string error;
    } refused[] = {
        {path("folder.png"), "image path `" + path("folder.png") + "` is not a regular file"},
        {path("missing.png"),
         "cannot open image file `" + path("missing.png") + "`: No such file or directory"},
        {path("huge.png"), "image file `" + path("huge.png") + "` is larger than 67108864 bytes"},
        {"", "invalid image path"},
        {std::string("a\0b", 3), "invalid image path"},
        {"/dev/null", "image path `/dev/null` is not a regular file"},
    };
    for (const auto& c : refused) EXPECT_EQ(error_of(read_image_file(c.given)), c.error) << c.given;
}

}  // namespace
}  // namespace tc
