// Names and files of downloads against a real folder: the user's files keep their bytes, a
// taken name gets the next number, a failure leaves the part for the caller, and only the
// parts that no running copy holds are swept.
#include "shell/downloads/download_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace tc::downloads {
namespace {

namespace fs = std::filesystem;

// Each case tests one cleaning rule. Path parts are cut down to the last segment, leading dots and
// spaces and trailing spaces are trimmed, control and direction characters are dropped, invalid
// bytes become underscores, and an empty result falls back to "download".
TEST(DownloadNames, SuggestedNamesAreMadeSafe) {
    static const struct {
        const char* suggested;
        const char* safe;
    } cases[] = {
        {"export.csv", "export.csv"},
        {"../../.bashrc", "bashrc"},
        {"/etc/passwd", "passwd"},
        {"reports\\2026\\q4.xlsx", "q4.xlsx"},
        {"folder/", "folder"},
        {"..", "download"},
        {"", "download"},
        {"  . hidden.txt ", "hidden.txt"},
        {"a\tb\nc\x7f"
         "d.pdf",
         "abcd.pdf"},
        {"in\xc2\x85voice.pdf", "invoice.pdf"},            // C1 control
        {"invoice\xe2\x80\xaegpj.exe", "invoicegpj.exe"},  // right-to-left override
        {"bad\xff\xfe.txt", "bad__.txt"},                  // not UTF-8
        {"\xc3\xa9t\xc3\xa9 \xe2\x80\x94 r\xc3\xa9sum\xc3\xa9.pdf",
         "\xc3\xa9t\xc3\xa9 \xe2\x80\x94 r\xc3\xa9sum\xc3\xa9.pdf"},
    };
    for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.suggested), c.safe) << c.suggested;
}

TEST(DownloadNames, LongNamesAreCutKeepingTheExtensionAndWholeCharacters) {
    std::string long_name;
    // 150 two-byte units give 300 bytes, more than fits, so the name must be cut.
    for (int i = 0; i < 150; ++i) long_name += "\xc3\xa9";  // 300 bytes
    const std::string safe = safe_file_name(long_name + ".xlsx");
    EXPECT_LE(safe.size(), kMaxNameBytes);
    ASSERT_GE(safe.size(), 5u);
    EXPECT_EQ(safe.substr(safe.size() - 5), ".xlsx");
    // The cut keeps whole two-byte units before the five-byte extension, so the total stays odd;
    // an even size would mean half a unit was kept.
    EXPECT_EQ(safe.size() % 2, 1u) << "a character was split";
    // A name with no extension is simply cut to kMaxNameBytes.
    EXPECT_EQ(safe_file_name(std::string(400, 'a')), std::string(kMaxNameBytes, 'a'));
}

TEST(DownloadNames, NumberGoesBeforeTheLastExtension) {
    static const struct {
        const char* name;
        unsigned number;
        const char* numbered;
    } cases[] = {
        {"export.csv", 1, "export (1).csv"},
        {"export.csv", 12, "export (12).csv"},
        {"archive.tar.gz", 2, "archive.tar (2).gz"},
        {"README", 1, "README (1)"},
    };
    // The number goes before the last dot only, so archive.tar.gz becomes archive.tar (2).gz; a
    // name without a dot gets it at the end.
    for (const auto& c : cases) EXPECT_EQ(numbered_name(c.name, c.number), c.numbered);
}

TEST(DownloadNames, FolderIsTheConfiguredOneOrDownloadsInHome) {
    static const struct {
        std::optional<std::string> configured;
        const char* folder;
    } cases[] = {
        {"/home/u/Téléchargements", "/home/u/Téléchargements"},
        {"/home/u/Downloads/", "/home/u/Downloads"},
        {std::nullopt, "/home/u/Downloads"},
        {"", "/home/u/Downloads"},
        {"/home/u", "/home/u/Downloads"},  // what the desktop answers when none is configured
        {"/home/u/", "/home/u/Downloads"},
    };
    // A trailing slash is dropped. An unset or empty setting falls back to Downloads under home,
    // and so does a setting equal to home itself, with or without a slash.
    for (const auto& c : cases) EXPECT_EQ(download_folder(c.configured, "/home/u"), c.folder);
}

class DownloadFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own folder named by process id and test name, cleared first so
        // leftovers from an earlier run cannot sway the result.
        m_dir = fs::temp_directory_path() /
                ("tc-download-files-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(m_dir / name) << bytes;
    }
    std::string read(const std::string& name) {
        std::ifstream in(m_dir / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::set<std::string> names() {
        std::set<std::string> out;
        for (const auto& entry : fs::directory_iterator(m_dir))
            out.insert(entry.path().filename().string());
        return out;
    }
    Result<PartFile> make_part(const std::string& name) {
        // Parts use the writer's suffix .wkdownload, the same suffix the sweeps below are given.
        return PartFile::create(m_dir.string(), name, ".wkdownload");
    }
    // A finished download of `bytes` suggested as `name`.
    Result<std::string> save(const std::string& name, const std::string& bytes) {
        auto part = make_part(name);
        if (!part) return part.take_error();
        std::ofstream(part->data_path()) << bytes;
        // The bytes are written through the data path before publishing, and publish returns the
        // name actually used.
        return part->publish(m_dir.string(), name);
    }

    fs::path m_dir;
};

TEST_F(DownloadFilesTest, TakenNamesGetTheNextNumberAndTheUsersFilesKeepTheirBytes) {
    write("export.csv", "mine,1\n");
    write("export (2).csv", "mine,2\n");
    static const struct {
        const char* bytes;
        const char* saved_as;
    } cases[] = {{"new,a\n", "export (1).csv"},
                 {"new,b\n", "export (3).csv"},
                 {"new,c\n", "export (4).csv"}};
    // Cases run in order, and each save sees the files from the ones before it: the first takes
    // the free number 1, the next skips the user's (2) and gets 3, and the last gets 4.
    for (const auto& c : cases) {
        auto saved = save("export.csv", c.bytes);
        ASSERT_TRUE(saved) << saved.error().message;
        EXPECT_EQ(*saved, c.saved_as);
        EXPECT_EQ(read(c.saved_as), c.bytes);
    }
    // The user's own files are never overwritten by a save with the same suggested name.
    EXPECT_EQ(read("export.csv"), "mine,1\n");
    EXPECT_EQ(read("export (2).csv"), "mine,2\n");
    // Nothing else is left: the parts became the saved files.
    EXPECT_EQ(names(), (std::set<std::string>{"export.csv", "export (1).csv", "export (2).csv",
                                              "export (3).csv", "export (4).csv"}));
}

// Whether another open file of `path` would get its lock: a sweep's question.
bool held(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened counts as not held.
    if (fd < 0) return false;
    // flock locks belong to the open file, so a fresh descriptor fails with LOCK_NB while any
    // other open file holds the lock, even in this same process.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}

TEST_F(DownloadFilesTest, PartFilesAreHiddenFreshHeldAndGoWithTheirObject) {
    {
        std::vector<PartFile> parts;
        std::set<std::string> paths;
        // Twenty parts for one name must get twenty paths. Each must be hidden, start with a dot
        // and the name, be empty and locked, and have neither its data file nor the writer's file
        // yet.
        for (int i = 0; i < 20; ++i) {
            auto part = make_part("report.pdf");
            ASSERT_TRUE(part) << part.error().message;
            const std::string name = fs::path(part->path()).filename().string();
            EXPECT_EQ(name.rfind(".report.pdf.", 0), 0u) << name;
            EXPECT_EQ(fs::file_size(part->path()), 0u);
            EXPECT_TRUE(held(part->path())) << name;
            EXPECT_FALSE(fs::exists(part->data_path()));
            EXPECT_FALSE(fs::exists(part->data_path() + ".wkdownload"));
            // Both companion files are filled, so the end of the scope checks that destroying a
            // PartFile removes all three files.
            std::ofstream(part->data_path()) << "bytes";
            std::ofstream(part->data_path() + ".wkdownload") << "more";
            paths.insert(part->path());
            parts.push_back(std::move(*part));
        }
        EXPECT_EQ(paths.size(), 20u);
    }
    // Once the vector is destroyed the folder must be empty: each part's destructor took its lock
    // file, data file and writer's file with it.
    EXPECT_TRUE(names().empty());
}

TEST_F(DownloadFilesTest, TheSweepTakesOnlyThePartsOfKilledRuns) {
    // A run killed mid-download: its part, the bytes and the writer's file stay, unlocked.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child's lock ends only when its process ends, leaving the three files unlocked for
        // the sweep to find.
        auto part = make_part("killed.csv");
        if (!part) _exit(1);
        std::ofstream(part->data_path() + ".wkdownload") << "half";
        std::ofstream(part->data_path()) << "old";
        _exit(0);  // no destructors: as a kill leaves it
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Three names: the part file, its data file and the writer's file.
    ASSERT_EQ(names().size(), 3u);
    // A running download of this copy, and the user's own files that only look alike.
    auto running = make_part("running.csv");
    ASSERT_TRUE(running) << running.error().message;
    std::ofstream(running->data_path() + ".wkdownload") << "running";
    // The look-alikes: one without a leading dot, one with a capitalised tag, one with a tag a
    // letter short, plus a link and a folder under an otherwise matching name; the sweep must
    // leave them all.
    write("notes.part", "mine");
    write(".notes.ABCDEFGHIJ.part", "mine");
    write(".notes.abcdefghi.part", "mine");
    write("target.txt", "linked");
    fs::create_symlink(m_dir / "target.txt", m_dir / ".link.abcdefghij.part");
    fs::create_directory(m_dir / ".folder.abcdefghij.part");
    const auto before = names();

    // The running part is still locked by this process, so the sweep must skip it and its files.
    sweep_stale_parts(m_dir.string(), ".wkdownload");
    auto after = names();
    std::set<std::string> gone;
    for (const auto& name : before) {
        // The gone set is before minus after, and only the three files of the killed run may be in
        // it.
        if (!after.contains(name)) gone.insert(name);
    }
    ASSERT_EQ(gone.size(), 3u) << "the killed run's part, bytes and writer's file";
    for (const auto& name : gone) EXPECT_EQ(name.rfind(".killed.csv.", 0), 0u) << name;
    EXPECT_TRUE(held(running->path()));
    // The running part's writer's file keeps its content.
    EXPECT_EQ(read(fs::path(running->data_path()).filename().string() + ".wkdownload"), "running");
    // Sweeping the symlink must not reach through it to its target.
    EXPECT_EQ(read("target.txt"), "linked");
}

// Another copy's sweep may run while this one makes its parts: a part it hands out is always
// still there and held.
TEST_F(DownloadFilesTest, APartMadeWhileAnotherCopySweepsIsNeverTaken) {
    std::atomic<bool> done = false;
    // The sweep runs in a loop alongside part creation; if a sweep ever saw a part before its lock
    // was taken, it would delete a download still in progress.
    std::thread sweeper([&] {
        while (!done) sweep_stale_parts(m_dir.string(), ".wkdownload");
    });
    std::vector<PartFile> parts;
    for (int i = 0; i < 200; ++i) {
        auto part = make_part("busy.csv");
        ASSERT_TRUE(part) << part.error().message;
        parts.push_back(std::move(*part));
    }
    done = true;
    sweeper.join();
    for (const auto& part : parts) {
        EXPECT_TRUE(fs::exists(part.path())) << part.path();
        EXPECT_TRUE(held(part.path())) << part.path();
    }
    // One entry per part and nothing else: creation left no stray files behind.
    EXPECT_EQ(names().size(), parts.size());
}

TEST_F(DownloadFilesTest, AFolderThatCannotHoldFilesIsAnErrorAndNothingIsWritten) {
    // A plain file where the folder should be makes both folder creation and part creation fail,
    // and its content is left as it was.
    write("Downloads", "a file where the folder should be");
    auto folder = ensure_folder((m_dir / "Downloads").string());
    ASSERT_FALSE(folder);
    EXPECT_NE(folder.error().message.find("cannot be created"), std::string::npos)
        << folder.error().message;
    auto part = PartFile::create((m_dir / "Downloads").string(), "x.csv", ".wkdownload");
    EXPECT_FALSE(part);
    EXPECT_EQ(read("Downloads"), "a file where the folder should be");

    // Missing parent folders are created along the way.
    ASSERT_TRUE(ensure_folder((m_dir / "new" / "Downloads").string()));
    EXPECT_TRUE(fs::is_directory(m_dir / "new" / "Downloads"));
}

TEST_F(DownloadFilesTest, PartWithoutBytesIsAnErrorTakesNoNameAndStaysForDiscard) {
    auto part = make_part("gone.csv");
    ASSERT_TRUE(part) << part.error().message;
    // Publishing a part whose data file was never written fails without taking a name; only the
    // part file remains, and discard then removes it.
    auto saved = part->publish(m_dir.string(), "gone.csv");
    EXPECT_FALSE(saved);
    EXPECT_EQ(names(), (std::set<std::string>{fs::path(part->path()).filename().string()}));
    part->discard();
    EXPECT_TRUE(names().empty());
}

}  // namespace
}  // namespace tc::downloads
