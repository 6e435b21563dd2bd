// Names and files of downloads against a real folder: the user's files keep their bytes, a
// taken name gets the next number, and a failure leaves the part file for the caller.
#include "shell/downloads/download_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace tc::downloads {
namespace {

namespace fs = std::filesystem;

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
    for (int i = 0; i < 150; ++i) long_name += "\xc3\xa9";  // 300 bytes
    const std::string safe = safe_file_name(long_name + ".xlsx");
    EXPECT_LE(safe.size(), kMaxNameBytes);
    ASSERT_GE(safe.size(), 5u);
    EXPECT_EQ(safe.substr(safe.size() - 5), ".xlsx");
    EXPECT_EQ(safe.size() % 2, 1u) << "a character was split";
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
    for (const auto& c : cases) EXPECT_EQ(download_folder(c.configured, "/home/u"), c.folder);
}

class DownloadFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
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
    // A finished download of `bytes` suggested as `name`.
    Result<std::string> save(const std::string& name, const std::string& bytes) {
        auto part = create_part_file(m_dir.string(), name, ".wkdownload");
        if (!part) return part.take_error();
        std::ofstream(*part) << bytes;
        return publish_part_file(m_dir.string(), *part, name);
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
    for (const auto& c : cases) {
        auto saved = save("export.csv", c.bytes);
        ASSERT_TRUE(saved) << saved.error().message;
        EXPECT_EQ(*saved, c.saved_as);
        EXPECT_EQ(read(c.saved_as), c.bytes);
    }
    EXPECT_EQ(read("export.csv"), "mine,1\n");
    EXPECT_EQ(read("export (2).csv"), "mine,2\n");
    // Nothing else is left: the part files became the saved ones.
    EXPECT_EQ(names(), (std::set<std::string>{"export.csv", "export (1).csv", "export (2).csv",
                                              "export (3).csv", "export (4).csv"}));
}

TEST_F(DownloadFilesTest, PartFilesAreHiddenFreshAndTheirOwn) {
    std::set<std::string> parts;
    for (int i = 0; i < 20; ++i) {
        auto part = create_part_file(m_dir.string(), "report.pdf", ".wkdownload");
        ASSERT_TRUE(part) << part.error().message;
        const std::string name = fs::path(*part).filename().string();
        EXPECT_EQ(name.rfind(".report.pdf.", 0), 0u) << name;
        EXPECT_EQ(fs::file_size(*part), 0u);
        EXPECT_FALSE(fs::exists(*part + ".wkdownload"));
        parts.insert(*part);
    }
    EXPECT_EQ(parts.size(), 20u);
}

TEST_F(DownloadFilesTest, AFolderThatCannotHoldFilesIsAnErrorAndNothingIsWritten) {
    write("Downloads", "a file where the folder should be");
    auto folder = ensure_folder((m_dir / "Downloads").string());
    ASSERT_FALSE(folder);
    EXPECT_NE(folder.error().message.find("cannot be created"), std::string::npos)
        << folder.error().message;
    auto part = create_part_file((m_dir / "Downloads").string(), "x.csv", ".wkdownload");
    EXPECT_FALSE(part);
    EXPECT_EQ(read("Downloads"), "a file where the folder should be");

    ASSERT_TRUE(ensure_folder((m_dir / "new" / "Downloads").string()));
    EXPECT_TRUE(fs::is_directory(m_dir / "new" / "Downloads"));
}

TEST_F(DownloadFilesTest, APartFileThatIsGoneIsAnErrorAndTakesNoName) {
    auto saved = publish_part_file(m_dir.string(), (m_dir / ".gone.part").string(), "gone.csv");
    EXPECT_FALSE(saved);
    EXPECT_TRUE(names().empty());
}

}  // namespace
}  // namespace tc::downloads
