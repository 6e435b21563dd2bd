// Installing into a temporary folder: the "installed program" is a copy of a real
// executable, the package a script that records its arguments; refused packages, packages
// that cannot start and an unwritable folder change nothing and leave no file behind. The
// whole road (real TLS, packages signed by the minisign CLI) ends here too.
#include "updater/install.h"

#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <thread>

#include "runtime/process.h"
#include "tests/common/child_process.h"
#include "tests/updater/update_peers.h"
#include "updater/check.h"
#include "updater/update.h"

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
std::string zip_of(const std::string& folder,
                   const std::vector<std::tuple<std::string, std::string, bool>>& entries) {
    std::string script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n";
    std::vector<std::string> command = {"/usr/bin/env", "python3", "-c", "", folder + "/made.zip"};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& [name, content, compressed] = entries[i];
        std::string data = folder + "/entry" + std::to_string(i);
        testing::write_file(data, content);
        script += "z.write(sys.argv[" + std::to_string(2 + 2 * i) + "], sys.argv[" +
                  std::to_string(3 + 2 * i) + "], zipfile." +
                  (compressed ? "ZIP_DEFLATED" : "ZIP_STORED") + ")\n";
        command.push_back(data);
        command.push_back(name);
    }
    script += "z.close()\n";
    command[3] = script;
    testing::run_ok(command);
    std::string zip = testing::read_file(folder + "/made.zip");
    for (std::size_t i = 0; i < entries.size(); ++i)
        std::filesystem::remove(folder + "/entry" + std::to_string(i));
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
        EXPECT_EQ(testing::list_folder(folder), std::vector<std::string>{"tallowcrest"})
            << what << " left a file";
    }
};

std::string wait_for_args(pid_t pid, const std::string& args_file) {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return testing::read_file(args_file);
}

// Installs `content`, which must be refused with a message that starts with `start` and
// holds `error`: nothing changes beside the program, and the package, which can never
// install, is dropped.
void expect_refused(InstallFixture& f, const std::string& content, const std::string& start,
                    const char* error, const char* name) {
    DownloadedPackage package = package_of(f.scratch, content);
    std::string package_path = package.path();
    auto outcome = install_update(package, {f.target, {"--after-update"}});
    ASSERT_FALSE(outcome.ok()) << name;
    EXPECT_EQ(outcome.error().message.rfind(start, 0), 0u)
        << name << ": " << outcome.error().message;
    EXPECT_NE(outcome.error().message.find(error), std::string::npos)
        << name << ": " << outcome.error().message;
    f.expect_unchanged(name);
    EXPECT_LT(package.fd(), 0) << name << ": the refused package was kept";
    EXPECT_FALSE(std::filesystem::exists(package_path)) << name;
}

TEST(UpdateInstall, ReplacesTheProgramAndStartsIt) {
    for (bool zipped : {false, true}) {
        InstallFixture f;
        std::string content =
            zipped ? zip_of(f.scratch, {{"tallowcrest", kScript, false}}) : kScript;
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
        {"two files",
         {{"tallowcrest", kScript, false}, {"readme", "hello", false}},
         "holds 2 entries"},
        {"compressed entry", {{"tallowcrest", kScript, true}}, "compressed"},
    };
    for (const auto& c : cases) {
        DownloadedPackage package = package_of(f.scratch, zip_of(f.scratch, c.entries));
        auto outcome = install_update(package, {f.target, {}});
        ASSERT_FALSE(outcome.ok()) << c.name;
        EXPECT_NE(outcome.error().message.find(c.error), std::string::npos)
            << c.name << ": " << outcome.error().message;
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

// Runs `body` in a child process and answers the text it returned: for an install that needs
// a process of its own (another user, a system call filter).
std::string in_child(const std::function<std::string()>& body) {
    int pipe_fds[2];
    EXPECT_EQ(pipe(pipe_fds), 0);
    pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[0]);
        std::string text = body();
        (void)!write(pipe_fds[1], text.data(), text.size());
        _exit(0);
    }
    close(pipe_fds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return text;
}

// "installed" (once the new program has ended) or the install's error.
std::string install_text(DownloadedPackage& package, InstallFixture& f) {
    auto outcome = install_update(package, {f.target, {}});
    if (!outcome.ok()) return outcome.error().message;
    waitpid(outcome->pid, nullptr, 0);
    return "installed";
}

TEST(UpdateInstall, AnUnwritableFolderPointsToThePackageManager) {
    InstallFixture f;
    DownloadedPackage package = package_of(f.scratch, kScript);
    chmod(f.folder.c_str(), 0555);
    // Root writes anywhere, so the install runs as an unprivileged user in a child.
    std::string text = in_child([&] {
        if (geteuid() == 0 &&
            (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
            return std::string("cannot become another user");
        return install_text(package, f);
    });
    chmod(f.folder.c_str(), 0755);
    EXPECT_EQ(
        text,
        "the update cannot be installed because " + f.folder +
            " is not writable (Permission denied); please update the program through your package "
            "manager");
    f.expect_unchanged("unwritable folder");
}

// Packages this machine cannot run are refused before the rename: the program keeps
// starting, and the package (which can never install) is removed.
TEST(UpdateInstall, RefusesPackagesThisMachineCannotRun) {
    InstallFixture f;
    const std::string elf = testing::read_file("/bin/false");
    auto patched = [&](std::size_t offset, std::string bytes) {
        return std::string(elf).replace(offset, bytes.size(), bytes);
    };
    const std::string windows = "MZ\x90" + std::string(1000, '\0');
    const struct {
        const char* name;
        std::string content;
        const char* error;
    } cases[] = {
        {"Windows program", windows, "it is a Windows program"},
        {"zipped Windows program", zip_of(f.scratch, {{"tallowcrest", windows, false}}),
         "it is a Windows program"},
        {"other architecture", patched(EI_NIDENT + 2, std::string("\x16\x00", 2)),
         "an ELF program for another architecture (machine 22)"},
        {"32-bit", patched(EI_CLASS, "\x01"), "an ELF program for 32-bit little-endian machines"},
        {"big-endian", patched(EI_DATA, "\x02"), "an ELF program for 64-bit big-endian machines"},
        {"object file", patched(EI_NIDENT, std::string("\x01\x00", 2)),
         "an ELF file but not a program"},
        {"truncated ELF", elf.substr(0, 10), "a truncated ELF file"},
        {"text", "hello, world\n", "neither a Linux program nor a script starting with \"#!\""},
        {"empty", "", "neither a Linux program"},
    };
    for (const auto& c : cases)
        expect_refused(f, c.content, "the update package cannot run on this machine (linux ",
                       c.error, c.name);

    // A program for this machine installs.
    DownloadedPackage package = package_of(f.scratch, elf);
    auto outcome = install_update(package, {f.target, {}});
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    int status = 0;
    ASSERT_EQ(waitpid(outcome->pid, &status, 0), outcome->pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);  // /bin/false ran
    EXPECT_EQ(testing::read_file(f.target), elf);
}

// What a killed install left beside the program goes with the next install; files in use
// (locked), links and other names stay.
TEST(UpdateInstall, TheNextInstallRemovesTheLeftoversOfAKilledOne) {
    InstallFixture f;
    const std::string decoy = f.scratch + "/decoy";
    testing::write_file(decoy, "not ours");
    testing::write_file(f.folder + "/.tallowcrest.update-aB3xYz", "half a program");
    const std::vector<std::string> kept = {
        ".tallowcrest.update-abc",   ".tallowcrest.update-abcdefg", ".other.update-abc123",
        "tallowcrest.update-abc123", ".tallowcrest.update-inUse1",  ".tallowcrest.update-link01"};
    for (const std::string& name : kept) testing::write_file(f.folder + "/" + name, "keep");
    int in_use = open((f.folder + "/.tallowcrest.update-inUse1").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(in_use, LOCK_EX), 0);
    std::filesystem::remove(f.folder + "/.tallowcrest.update-link01");
    std::filesystem::create_symlink(decoy, f.folder + "/.tallowcrest.update-link01");

    DownloadedPackage package = package_of(f.scratch, kScript);
    auto outcome = install_update(package, {f.target, {}});
    close(in_use);
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    wait_for_args(outcome->pid, f.args_file);
    std::vector<std::string> now = testing::list_folder(f.folder);
    std::sort(now.begin(), now.end());
    std::vector<std::string> expected = kept;
    expected.push_back("tallowcrest");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(now, expected);
    EXPECT_EQ(testing::read_file(decoy), "not ours");
}

// The new program gets none of this one's descriptors and no blocked signals.
TEST(UpdateInstall, TheNewProgramStartsWithOnlyTheStandardDescriptors) {
    InstallFixture f;
    const std::string probe =
        "#!/usr/bin/python3\n"
        "import os\n"
        "open_fds = []\n"
        "for fd in range(3, 1024):\n"
        "    try:\n"
        "        os.fstat(fd)\n"
        "        open_fds.append(fd)\n"
        "    except OSError:\n"
        "        pass\n"
        "blocked = [l.split()[1] for l in open('/proc/self/status') if "
        "l.startswith('SigBlk:')][0]\n"
        "open(os.environ['TC_TEST_ARGS_FILE'], 'w').write(f'{open_fds} {blocked}')\n";
    int leaked[2];
    ASSERT_EQ(pipe(leaked), 0);  // without O_CLOEXEC, as some libraries leave theirs
    sigset_t usr1;
    sigset_t before;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, &before);
    DownloadedPackage package = package_of(f.scratch, probe);
    auto outcome = install_update(package, {f.target, {}});
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    close(leaked[0]);
    close(leaked[1]);
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    EXPECT_EQ(wait_for_args(outcome->pid, f.args_file), "[] 0000000000000000");
}

// Only a mount the program runs from, no folder, names a running AppImage; the road where it
// does is below.
TEST(UpdateInstall, TrustsAppImageOnlyFromInsideItsMount) {
    InstallFixture f;
    std::string exe = executable_path().value();
    std::string exe_folder = exe.substr(0, exe.rfind('/'));
    std::string appimage = f.scratch + "/Other-x86_64.AppImage";
    testing::write_file(appimage, "another application", 0755);
    struct Saved {
        std::optional<std::string> appimage, appdir;
        Saved() {
            if (const char* v = getenv("APPIMAGE")) appimage = v;
            if (const char* v = getenv("APPDIR")) appdir = v;
        }
        ~Saved() {
            auto restore = [](const char* name, const std::optional<std::string>& v) {
                v ? setenv(name, v->c_str(), 1) : unsetenv(name);
            };
            restore("APPIMAGE", appimage);
            restore("APPDIR", appdir);
        }
    } saved;
    const struct {
        const char* name;
        std::optional<std::string> appimage, appdir;
        bool trusted;
    } cases[] = {
        {"a folder holding the program, no mount", appimage, exe_folder, false},
        {"the root, a mount above every program", appimage, "/", false},
        {"inherited, no mount", appimage, std::nullopt, false},
        {"inherited, another mount", appimage, f.folder, false},
        {"mount name only a prefix", appimage, exe_folder.substr(0, exe_folder.size() - 1), false},
        {"names a folder", f.scratch, exe_folder, false},
        {"names nothing", f.scratch + "/missing", exe_folder, false},
        {"relative", "Other-x86_64.AppImage", exe_folder, false},
        {"no APPIMAGE", std::nullopt, exe_folder, false},
    };
    for (const auto& c : cases) {
        c.appimage ? setenv("APPIMAGE", c.appimage->c_str(), 1) : unsetenv("APPIMAGE");
        c.appdir ? setenv("APPDIR", c.appdir->c_str(), 1) : unsetenv("APPDIR");
        EXPECT_EQ(running_appimage(), c.trusted ? c.appimage : std::nullopt) << c.name;
        EXPECT_EQ(default_install_target().value(), c.trusted ? *c.appimage : exe) << c.name;
        EXPECT_EQ(current_installer(),
                  c.trusted ? std::optional<std::string>("appimage") : std::nullopt)
            << c.name;
    }
    EXPECT_EQ(testing::read_file(appimage), "another application");
}

// The one road where APPIMAGE is trusted: the program runs from the AppImage's own mount. A
// private mount namespace makes real mount points of folders, one holding a copy of a probe
// that prints what running_appimage() answers there.
TEST(UpdateInstall, TrustsAppImageWhenRunningFromItsOwnMount) {
    InstallFixture f;
    const std::string mount = f.scratch + "/mount_Tc3xQ9";
    const std::string other = f.scratch + "/mount_other";
    const std::string appimage = f.scratch + "/Tallowcrest-x86_64.AppImage";
    std::filesystem::create_directories(mount + "/usr/bin");
    std::filesystem::create_directories(other);
    testing::write_file(appimage, "the AppImage", 0755);
    const std::string inside = mount + "/usr/bin/tallowcrest";
    const std::string outside = f.scratch + "/tallowcrest";
    std::filesystem::copy_file(TC_APPIMAGE_PROBE, inside);
    std::filesystem::copy_file(TC_APPIMAGE_PROBE, outside);
    const struct {
        const char* name;
        std::string appdir;
        std::string program;
        std::string answer;
    } cases[] = {
        {"its own mount", mount, inside, appimage},
        {"a folder inside its mount", mount + "/usr", inside, "none"},
        {"another mount", other, inside, "none"},
        {"the root", "/", inside, "none"},
        {"started from outside the mount", mount, outside, "none"},
    };
    for (const auto& c : cases) {
        testing::ChildResult result = testing::run_child(
            {"/usr/bin/unshare", "-Urm", "/bin/sh", "-c",
             "mount --bind \"$1\" \"$1\" && mount --bind \"$2\" \"$2\" && exec \"$3\"", "sh", mount,
             other, c.program},
            {.environment = {{"APPIMAGE", appimage}, {"APPDIR", c.appdir}}});
        ASSERT_EQ(result.exit_code, 0) << c.name << ": " << result.standard_error;
        EXPECT_EQ(result.standard_output, c.answer + "\n") << c.name;
    }
}

// A package that passes the runnable check but cannot start here is not installed: the old
// program is back byte for byte, and neither file stays beside it.
TEST(UpdateInstall, AProgramThatCannotStartLeavesTheOldOneInPlace) {
    const std::string elf = testing::read_file("/bin/true");
    auto patched = [&](const std::string& from, const std::string& to) {
        std::string bytes = elf;
        std::size_t at = bytes.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? bytes : bytes.replace(at, to.size(), to);
    };
    const struct {
        const char* name;
        std::string content;
        const char* error;
    } cases[] = {
        {"a script whose interpreter does not exist", "#!/nonexistent/interpreter\necho new\n",
         "the interpreter or loader it names does not exist here"},
        {"a program for another loader",
         patched("/lib64/ld-linux-x86-64.so.2", "/lib64/ld-linux-x86-64.so.9"),
         "the interpreter or loader it names does not exist here"},
        {"a program for another C library", patched(std::string("libc.so.6\0", 10), "libc.so.9"),
         "it ended at once with code 127"},
    };
    for (const auto& c : cases) {
        InstallFixture f;
        expect_refused(f, c.content,
                       "the update was not installed: the new program could not be started (",
                       c.error, c.name);
    }
}

// Installs `content` in a child process where renameat2 fails as it does on file systems that
// cannot swap two names; answers "installed" or the error.
std::string install_without_name_swaps(InstallFixture& f, const std::string& content) {
    DownloadedPackage package = package_of(f.scratch, content);
    return in_child([&] {
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            return std::string("cannot filter system calls");
        return install_text(package, f);
    });
}

// There the old program is kept under a second name instead; both roads end alike.
TEST(UpdateInstall, WithoutNameSwapsTheOldProgramIsKeptUnderASecondName) {
    {
        InstallFixture f;
        EXPECT_EQ(install_without_name_swaps(f, kScript), "installed");
        EXPECT_EQ(testing::read_file(f.target), kScript);
        EXPECT_EQ(testing::list_folder(f.folder), std::vector<std::string>{"tallowcrest"});
    }
    {
        InstallFixture f;
        std::string text = install_without_name_swaps(f, "#!/nonexistent/interpreter\n");
        EXPECT_NE(text.find("the new program could not be started"), std::string::npos) << text;
        f.expect_unchanged("a program that cannot start");
    }
}

// The whole road: packages served over real TLS, signed by the minisign CLI with its
// default trusted comment, in both forms, downloaded, verified and installed; a correctly
// signed Windows program is refused with nothing changed and nothing left.
TEST(UpdateInstall, SignedPackagesFromTheServerInstallAndOnlyIfRunnable) {
    auto& peers = testing::UpdatePeers::get();
    JsonValue entry = {{"endpoints", JsonValue::array()}, {"pubkey", peers.key.pubkeyBase64}};
    Config config = parse_config(entry).value();
    const struct {
        const char* name;
        std::string content;
        bool legacy;
        const char* error;  // nullptr: installs
    } cases[] = {
        {"script, ED", kScript, false, nullptr},
        {"script, Ed", kScript, true, nullptr},
        {"Windows program, ED", "MZ" + std::string(5000, 'w'), false, "it is a Windows program"},
        {"Windows program, Ed", "MZ" + std::string(5000, 'w'), true, "it is a Windows program"},
    };
    for (const auto& c : cases) {
        InstallFixture f;
        std::string file = peers.served + "/road-package";
        testing::write_file(file, c.content, 0755);
        UpdateRelease release;
        release.currentVersion = "1.0.2";
        release.version = release.versionText = "1.2.0";
        release.downloadUrl = peers.https->url("/files/road-package");
        release.signature = peers.sign(file, peers.key, std::nullopt, c.legacy);
        DownloadOptions download;
        download.folder = f.scratch + "/cache";
        download.timeout = std::chrono::milliseconds(10'000);
        PendingUpdate update(config, release);
        bool finished = false;
        auto outcome =
            update.download_and_install(download,
                                        [&](const DownloadEvent& e) {
                                            finished |= std::holds_alternative<DownloadFinished>(e);
                                        },
                                        {f.target, {"--after-update"}});
        EXPECT_TRUE(finished) << c.name << ": the signature did not verify";
        EXPECT_TRUE(testing::list_folder(download.folder).empty())
            << c.name << " left the download behind";
        if (c.error == nullptr) {
            ASSERT_TRUE(outcome.ok()) << c.name << ": " << outcome.error().message;
            EXPECT_EQ(wait_for_args(outcome->pid, f.args_file), f.target + "\n--after-update\n")
                << c.name;
            EXPECT_EQ(testing::read_file(f.target), kScript);
            EXPECT_EQ(testing::list_folder(f.folder), std::vector<std::string>{"tallowcrest"});
        } else {
            ASSERT_FALSE(outcome.ok()) << c.name;
            EXPECT_NE(outcome.error().message.find(c.error), std::string::npos)
                << c.name << ": " << outcome.error().message;
            f.expect_unchanged(c.name);
            EXPECT_FALSE(update.downloaded()) << c.name;
            EXPECT_FALSE(std::filesystem::exists(f.args_file)) << c.name;
        }
    }
}

}  // namespace
}  // namespace tc
