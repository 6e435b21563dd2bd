// Installing into a temporary folder: the "installed program" is a copy of a real
// executable, the package a script that records its arguments; refused packages and an
// unwritable folder change nothing and leave no file behind.
#include "tests/updater/update_peers.h"
#include "updater/install.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tc {
namespace {

const std::string kScript = "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$TC_TEST_ARGS_FILE\"\n";

// A package file as the downloader leaves it: private, owned by a DownloadedPackage.
DownloadedPackage package_of(const std::string& folder, const std::string& content) {
    std::string path = folder + "/package-XXXXXX";
    int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    return DownloadedPackage(path, fd, content.size());
}

// A ZIP made by python's zipfile: (name, content, compressed) entries.
std::string zip_of(const std::string& folder, const std::vector<std::tuple<std::string, std::string, bool>>& entries) {
    std::string script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n";
    std::vector<std::string> command = {"/usr/bin/env", "python3", "-c", "", folder + "/made.zip"};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& [name, content, compressed] = entries[i];
        std::string data = folder + "/entry" + std::to_string(i);
        testing::write_file(data, content);
        script += "z.write(sys.argv[" + std::to_string(2 + 2 * i) + "], sys.argv[" + std::to_string(3 + 2 * i) +
                  "], zipfile." + (compressed ? "ZIP_DEFLATED" : "ZIP_STORED") + ")\n";
        command.push_back(data);
        command.push_back(name);
    }
    script += "z.close()\n";
    command[3] = script;
    testing::run_ok(command);
    std::string zip = testing::read_file(folder + "/made.zip");
    for (std::size_t i = 0; i < entries.size(); ++i) std::filesystem::remove(folder + "/entry" + std::to_string(i));
    std::filesystem::remove(folder + "/made.zip");
    return zip;
}

struct InstallFixture {
    std::string folder = testing::make_temp_folder();   // where the program is installed
    std::string scratch = testing::make_temp_folder();  // packages and the argument record
    std::string target = folder + "/tallowcrest";
    std::string original = testing::read_file("/bin/true");
    std::string args_file = scratch + "/args.txt";

    InstallFixture() {
        testing::write_file(target, original, 0755);
        setenv("TC_TEST_ARGS_FILE", args_file.c_str(), 1);
    }
    ~InstallFixture() {
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(scratch);
    }
    void expect_unchanged(const std::string& what) {
        EXPECT_EQ(testing::read_file(target), original) << what;
        EXPECT_EQ(testing::list_folder(folder), std::vector<std::string>{"tallowcrest"}) << what << " left a file";
    }
};

std::string wait_for_args(pid_t pid, const std::string& args_file) {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return testing::read_file(args_file);
}

TEST(UpdateInstall, ReplacesTheProgramAndStartsIt) {
    for (bool zipped : {false, true}) {
        InstallFixture f;
        std::string content = zipped ? zip_of(f.scratch, {{"tallowcrest", kScript, false}}) : kScript;
        DownloadedPackage package = package_of(f.scratch, content);
        auto outcome = install_update(package, {f.target, {"--flag", "two words", ""}});
        ASSERT_TRUE(outcome.ok()) << outcome.error().message;
        EXPECT_EQ(outcome->installedPath, f.target);
        EXPECT_EQ(wait_for_args(outcome->pid, f.args_file), f.target + "\n--flag\ntwo words\n\n");
        EXPECT_EQ(testing::read_file(f.target), kScript);
        struct stat st {};
        ASSERT_EQ(stat(f.target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0755u);
        EXPECT_EQ(testing::list_folder(f.folder), std::vector<std::string>{"tallowcrest"});
    }
}

TEST(UpdateInstall, RefusesBadArchives) {
    InstallFixture f;
    const struct {
        const char* name;
        std::vector<std::tuple<std::string, std::string, bool>> entries;
        const char* error;
    } cases[] = {
        {"entry in a folder", {{"bin/tallowcrest", kScript, false}}, "is not a plain file name"},
        {"entry climbing up", {{"../tallowcrest", kScript, false}}, "is not a plain file name"},
        {"two files", {{"tallowcrest", kScript, false}, {"readme", "hello", false}}, "holds 2 entries"},
        {"compressed entry", {{"tallowcrest", kScript, true}}, "compressed"},
    };
    for (const auto& c : cases) {
        DownloadedPackage package = package_of(f.scratch, zip_of(f.scratch, c.entries));
        auto outcome = install_update(package, {f.target, {}});
        ASSERT_FALSE(outcome.ok()) << c.name;
        EXPECT_NE(outcome.error().message.find(c.error), std::string::npos) << c.name << ": " << outcome.error().message;
        f.expect_unchanged(c.name);
    }
    // A ZIP whose entry's bytes were changed after it was made fails its checksum.
    std::string zip = zip_of(f.scratch, {{"tallowcrest", kScript, false}});
    zip[30 + 11 + 5] ^= 0x01;  // past the local header and the entry name: the data
    DownloadedPackage package = package_of(f.scratch, zip);
    auto outcome = install_update(package, {f.target, {}});
    ASSERT_FALSE(outcome.ok());
    EXPECT_NE(outcome.error().message.find("CRC"), std::string::npos) << outcome.error().message;
    f.expect_unchanged("checksum");
    EXPECT_FALSE(std::filesystem::exists(f.args_file));
}

TEST(UpdateInstall, AnUnwritableFolderPointsToThePackageManager) {
    InstallFixture f;
    DownloadedPackage package = package_of(f.scratch, kScript);
    chmod(f.folder.c_str(), 0555);
    // Root writes anywhere, so the install runs as an unprivileged user in a child.
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipe_fds[0]);
        if (geteuid() == 0 && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)) _exit(3);
        auto outcome = install_update(package, {f.target, {}});
        std::string text = outcome.ok() ? "installed" : outcome.error().message;
        (void)!write(pipe_fds[1], text.data(), text.size());
        _exit(0);
    }
    close(pipe_fds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    chmod(f.folder.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(text, "the update cannot be installed because " + f.folder +
                        " is not writable (Permission denied); please update the program through your package "
                        "manager");
    f.expect_unchanged("unwritable folder");
}

}  // namespace
}  // namespace tc
