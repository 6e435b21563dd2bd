// Download and signature checks against a real HTTPS server and the minisign CLI: the
// attack table, each case refused with nothing left behind, and the good roads.
#include "updater/download.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "tests/updater/update_peers.h"
#include "updater/update.h"

namespace tc {
namespace {

using testing::UpdatePeers;

// A runnable script padded past 300 KB, so offset 1000, which the flipped-byte case alters, lies
// well inside the body.
const std::string kPackage = "#!/bin/sh\necho new version\n" + std::string(300'000, '#') + "\n";

// Publishes the package on the HTTPS peer and signs it in both minisign forms with the shared key.
// Both trusted comments name version 1.2.0, which is the version release() offers. Every test gets
// its own temporary folder, which is removed on destruction.
struct Fixture {
    std::string packageUrl;
    std::string signatureED;  // prehashed
    std::string signatureEd;  // legacy, whole file
    std::string folder = testing::make_temp_folder();

    Fixture() {
        auto& peers = UpdatePeers::get();
        std::string file = peers.served + "/package.bin";
        testing::write_file(file, kPackage, 0755);
        signatureED = peers.sign(file, peers.key, "timestamp:1 file:package.bin version:1.2.0");
        signatureEd =
            peers.sign(file, peers.key, "timestamp:1 file:package.bin version:1.2.0", true);
        packageUrl = peers.https->url("/files/package.bin");
    }
    ~Fixture() { std::filesystem::remove_all(folder); }

    // The endpoints are left empty because downloading uses only release.downloadUrl and the key.
    Config config() const {
        JsonValue entry = {{"endpoints", JsonValue::array()},
                           {"pubkey", UpdatePeers::get().key.pubkeyBase64}};
        return parse_config(entry).value();
    }
    UpdateRelease release() const {
        UpdateRelease r;
        r.currentVersion = "1.0.2";
        // version and versionText normally agree, and the Ed case below sets them apart.
        r.version = r.versionText = "1.2.0";
        r.downloadUrl = packageUrl;
        r.signature = signatureED;
        return r;
    }
    DownloadOptions options() const {
        DownloadOptions o;
        o.folder = folder;
        o.timeout = std::chrono::milliseconds(10'000);
        return o;
    }
};

std::string decode(const std::string& b64) {
    // Decoded output is never longer than its base64 text, so the buffer is large enough and is
    // then cut to the decoded length.
    std::string out(b64.size(), '\0');
    size_t len = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), b64.data(),
                      b64.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL);
    out.resize(len);
    return out;
}

// getline drops each "\n" and join_lines adds one back after every line, so lines can be edited
// and reassembled into the same layout.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

TEST(UpdateDownload, BothSignatureFormsVerifyWithProgressInOrder) {
    Fixture f;
    for (bool prehashed : {true, false}) {
        UpdateRelease release = f.release();
        release.signature = prehashed ? f.signatureED : f.signatureEd;
        Config config = f.config();
        // requireSignedVersion is set, so the signed version 1.2.0 must also match in both forms.
        config.requireSignedVersion = true;
        std::vector<DownloadEvent> events;
        auto package = download_update(config, release, f.options(),
                                       [&](const DownloadEvent& e) { events.push_back(e); });
        ASSERT_TRUE(package.ok()) << package.error().message;
        EXPECT_EQ(testing::read_file(package->path()), kPackage);
        EXPECT_EQ(package->size(), kPackage.size());
        struct stat st {};
        ASSERT_EQ(stat(package->path().c_str(), &st), 0);
        // The package is created with owner-only permissions inside the given folder.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(package->path().rfind(f.folder + "/", 0), 0u);

        // Started comes first with the announced length, Finished comes last, and every event
        // between is Progress. Their chunk lengths must add up to the package size.
        ASSERT_GE(events.size(), 3u);
        ASSERT_TRUE(std::holds_alternative<DownloadStarted>(events.front()));
        EXPECT_EQ(std::get<DownloadStarted>(events.front()).contentLength, kPackage.size());
        EXPECT_TRUE(std::holds_alternative<DownloadFinished>(events.back()));
        std::uint64_t sum = 0;
        for (std::size_t i = 1; i + 1 < events.size(); ++i)
            sum += std::get<DownloadProgress>(events[i]).chunkLength;
        EXPECT_EQ(sum, kPackage.size());

        std::string path = package->path();
        package->close();  // the owner removes its file
        EXPECT_TRUE(testing::list_folder(f.folder).empty());
        EXPECT_NE(access(path.c_str(), F_OK), 0);
    }
}

TEST(UpdateDownload, RefusesEveryAttack) {
    Fixture f;
    auto& peers = UpdatePeers::get();
    // A minisign public key file holds an untrusted comment line and a base64 key line. A decoded
    // signature holds four lines: the untrusted comment, the signature, the trusted comment and
    // the global signature.
    std::vector<std::string> key_lines = lines_of(testing::read_file(peers.key.publicFile));
    std::vector<std::string> other_lines = lines_of(testing::read_file(peers.otherKey.publicFile));
    std::vector<std::string> sig_lines = lines_of(decode(f.signatureED));

    // The other key's bytes under this key's id: only the signature math can tell.
    std::string wrong_key_bytes =
        decode(key_lines[1]).substr(0, 10) + decode(other_lines[1]).substr(10);
    // The pubkey setting is the base64 of the whole public key file text.
    std::string wrong_key =
        testing::base64(key_lines[0] + "\n" + testing::base64(wrong_key_bytes) + "\n");
    std::vector<std::string> altered = sig_lines;
    // Only the trusted comment changes. Because the global signature covers it, verification of
    // the comment fails.
    altered[2] = "trusted comment: timestamp:1 file:package.bin version:9.9.9";
    std::string other_file = peers.served + "/other.bin";
    testing::write_file(other_file, "another file");
    std::string other_file_signature = peers.sign(other_file, peers.key, "timestamp:1");
    std::string flipped = kPackage;
    // Flips the lowest bit of one byte and serves it under a new name, so only the content check
    // can notice.
    flipped[1000] ^= 0x01;
    testing::write_file(peers.served + "/flipped.bin", flipped);
    // Signed without a version, this is used only where requireSignedVersion demands one.
    std::string no_version =
        peers.sign(peers.served + "/package.bin", peers.key, "timestamp:1 file:package.bin");
    // The same port as the HTTPS peer, reached over plain http.
    std::string http_url =
        "http://127.0.0.1:" + std::to_string(peers.https->port()) + "/files/package.bin";

    using Mutate = std::function<void(Config&, UpdateRelease&, DownloadOptions&)>;
    const struct {
        const char* name;
        Mutate mutate;
        const char* error;
    } cases[] = {
        {"wrong key", [&](Config& c, UpdateRelease&, DownloadOptions&) { c.pubkey = wrong_key; },
         "trusted comment does not verify"},
        {"key id mismatch",
         [&](Config& c, UpdateRelease&, DownloadOptions&) {
             c.pubkey = peers.otherKey.pubkeyBase64;
         },
         "signed with a different key"},
        {"one byte flipped",
         [&](Config&, UpdateRelease& r, DownloadOptions&) {
             r.downloadUrl = peers.https->url("/files/flipped.bin");
         },
         "does not match its contents"},
        {"one byte flipped, Ed",
         [&](Config&, UpdateRelease& r, DownloadOptions&) {
             r.downloadUrl = peers.https->url("/files/flipped.bin");
             r.signature = f.signatureEd;
         },
         "does not match its contents"},
        {"trusted comment altered",
         [&](Config&, UpdateRelease& r, DownloadOptions&) {
             r.signature = testing::base64(join_lines(altered));
         },
         "trusted comment does not verify"},
        {"signature of another file",
         [&](Config&, UpdateRelease& r, DownloadOptions&) { r.signature = other_file_signature; },
         "does not match its contents"},
        {"garbled signature",
         [&](Config&, UpdateRelease& r, DownloadOptions&) { r.signature = "not base64!"; },
         "invalid update signature"},
        {"truncated signature",
         [&](Config&, UpdateRelease& r, DownloadOptions&) {
             r.signature = testing::base64(join_lines({sig_lines[0], sig_lines[1], sig_lines[2]}));
         },
         "invalid update signature: a minisign signature has four lines"},
        {"signature line cut",
         [&](Config&, UpdateRelease& r, DownloadOptions&) {
             auto cut = sig_lines;
             cut[1] = cut[1].substr(0, 40);
             r.signature = testing::base64(join_lines(cut));
         },
         "invalid update signature"},
        {"garbled key",
         [&](Config& c, UpdateRelease&, DownloadOptions&) {
             c.pubkey = testing::base64("garbage");
         },
         "invalid update public key"},
        {"truncated key",
         [&](Config& c, UpdateRelease&, DownloadOptions&) {
             c.pubkey = testing::base64(key_lines[0] + "\n");
         },
         "invalid update public key"},
        {"version not signed",
         [&](Config& c, UpdateRelease& r, DownloadOptions&) {
             c.requireSignedVersion = true;
             r.signature = no_version;
         },
         "not for version 1.2.0"},
        {"another version signed",
         [&](Config& c, UpdateRelease& r, DownloadOptions&) {
             c.requireSignedVersion = true;
             r.version = r.versionText = "1.2.1";
         },
         "not for version 1.2.1"},
        // An older signed package offered under a newer number: the signed version binds
        // even without requireSignedVersion.
        {"another version signed, setting off",
         [&](Config&, UpdateRelease& r, DownloadOptions&) { r.version = r.versionText = "1.3.0"; },
         "not for version 1.3.0: it was signed for version \"1.2.0\""},
        {"another version signed, Ed, setting off",
         [&](Config&, UpdateRelease& r, DownloadOptions&) {
             r.signature = f.signatureEd;
             r.version = "1.3.0";
             r.versionText = "v1.3.0";
         },
         "not for version 1.3.0"},
        {"NUL in the trusted comment",
         [&](Config&, UpdateRelease& r, DownloadOptions&) {
             auto bad = sig_lines;
             bad[2] += std::string(1, '\0') + "x";
             r.signature = testing::base64(join_lines(bad));
         },
         "the trusted comment holds a NUL byte"},
        {"CR inside the trusted comment",
         [&](Config&, UpdateRelease& r, DownloadOptions&) {
             auto bad = sig_lines;
             bad[2].insert(20, "\r");
             r.signature = testing::base64(join_lines(bad));
         },
         "the trusted comment holds a carriage return"},
        {"NUL in the untrusted comment",
         [&](Config&, UpdateRelease& r, DownloadOptions&) {
             auto bad = sig_lines;
             bad[0] += std::string(1, '\0');
             r.signature = testing::base64(join_lines(bad));
         },
         "the untrusted comment holds a NUL byte"},
        {"third line not a trusted comment",
         [&](Config&, UpdateRelease& r, DownloadOptions&) {
             auto bad = sig_lines;
             bad[2] = "trusted: timestamp:1";
             r.signature = testing::base64(join_lines(bad));
         },
         "the third line must start with \"trusted comment: \""},
        {"redirect to http",
         [&](Config&, UpdateRelease& r, DownloadOptions&) {
             r.downloadUrl = peers.https->url("/redirect?to=" + http_url);
         },
         "only https"},
        {"http package address",
         [&](Config&, UpdateRelease& r, DownloadOptions&) { r.downloadUrl = http_url; },
         "only https"},
        {"more bytes than announced",
         [&](Config&, UpdateRelease& r, DownloadOptions&) {
             r.downloadUrl = peers.https->url("/overlong");
         },
         "more bytes than the 16 it announced"},
        {"endless body",
         [&](Config&, UpdateRelease& r, DownloadOptions& o) {
             r.downloadUrl = peers.https->url("/endless");
             // 1 << 20 is 1048576, the number in the expected message.
             o.maxSize = 1 << 20;
         },
         "larger than 1048576 bytes"},
        {"announced too large",
         [&](Config&, UpdateRelease&, DownloadOptions& o) { o.maxSize = 1000; }, "too large"},
        {"stall past the timeout",
         [&](Config&, UpdateRelease& r, DownloadOptions& o) {
             r.downloadUrl = peers.https->url("/stall?seconds=4");
             // The stall lasts 4 s, well past the 700 ms allowed without data.
             o.timeout = std::chrono::milliseconds(700);
         },
         "sent nothing for 700 ms"},
        {"not found",
         [&](Config&, UpdateRelease& r, DownloadOptions&) {
             r.downloadUrl = peers.https->url("/files/missing.bin");
         },
         "HTTP status 404"},
    };
    // Each case starts from fresh copies, so mutations never carry over. Every refusal must also
    // leave the folder empty.
    for (const auto& c : cases) {
        Config config = f.config();
        UpdateRelease release = f.release();
        DownloadOptions options = f.options();
        c.mutate(config, release, options);
        auto package = download_update(config, release, options, nullptr);
        ASSERT_FALSE(package.ok()) << c.name;
        EXPECT_NE(package.error().message.find(c.error), std::string::npos)
            << c.name << ": " << package.error().message;
        EXPECT_TRUE(testing::list_folder(f.folder).empty()) << c.name << " left a file behind";
    }
}

// What `minisign -S` writes when no trusted comment is given: "timestamp:<n>", the file's
// name and (for "ED") "hashed", separated by tabs.
TEST(UpdateDownload, MinisignDefaultTrustedCommentVerifiesInBothForms) {
    Fixture f;
    auto& peers = UpdatePeers::get();
    std::string file = peers.served + "/package.bin";
    const struct {
        const char* name;
        std::optional<std::string> comment;
        bool legacy;
        bool require_version;
        const char* error;  // nullptr: verifies
    } cases[] = {
        {"default, ED", std::nullopt, false, false, nullptr},
        {"default, Ed", std::nullopt, true, false, nullptr},
        {"tab-separated version, ED", "timestamp:1\tfile:package.bin\tversion:1.2.0", false, true,
         nullptr},
        {"tab-separated version, Ed", "timestamp:1\tversion:1.2.0\tfile:package.bin", true, true,
         nullptr},
        {"default, version required", std::nullopt, false, true,
         "not for version 1.2.0: its trusted comment names no version"},
        {"tab-separated other version", "timestamp:1\tversion:1.1.0", false, false,
         "signed for version \"1.1.0\""},
    };
    for (const auto& c : cases) {
        // nullopt makes minisign write its own trusted comment. That comment must contain a tab,
        // which shows the default form was produced.
        std::string signature = peers.sign(file, peers.key, c.comment, c.legacy);
        std::string comment = lines_of(decode(signature)).at(2);
        if (!c.comment) {
            EXPECT_NE(comment.find('\t'), std::string::npos) << c.name << ": " << comment;
        }
        Config config = f.config();
        config.requireSignedVersion = c.require_version;
        UpdateRelease release = f.release();
        release.signature = signature;
        auto package = download_update(config, release, f.options(), nullptr);
        if (c.error == nullptr) {
            ASSERT_TRUE(package.ok()) << c.name << ": " << package.error().message;
            EXPECT_EQ(testing::read_file(package->path()), kPackage) << c.name;
        } else {
            ASSERT_FALSE(package.ok()) << c.name;
            EXPECT_NE(package.error().message.find(c.error), std::string::npos)
                << c.name << ": " << package.error().message;
            EXPECT_TRUE(testing::list_folder(f.folder).empty()) << c.name << " left a file behind";
        }
    }
}

// A download killed midway leaves its file; the next download removes it, but never a file
// another download still holds, nor anything that is not this program's own.
TEST(UpdateDownload, TheNextDownloadRemovesTheLeftoversOfAKilledOne) {
    Fixture f;
    UpdateRelease stalled = f.release();
    stalled.downloadUrl = UpdatePeers::get().https->url("/stall?seconds=30");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child downloads from a 30 s stall, so its partial file exists when it is killed. _exit
    // skips atexit handlers and stdio flushing inherited from the test process.
    if (child == 0) {
        (void)download_update(f.config(), stalled, f.options(), nullptr);
        _exit(0);
    }
    std::vector<std::string> left;
    // Polls for up to 10 s until the partial file appears.
    for (int i = 0; i < 1000 && left.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        left = testing::list_folder(f.folder);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_EQ(left.size(), 1u) << "the killed download made no file";
    // The leftover must carry the program's update-file prefix, which cleanup relies on.
    EXPECT_EQ(left[0].rfind("tallowcrest-update-", 0), 0u) << left[0];

    // Not ours to remove: other names, and a download in progress (it holds its file locked).
    const std::vector<std::string> foreign = {"tallowcrest-update-abc",
                                              "tallowcrest-update-abcdefg", "other-update-abcdef",
                                              "tallowcrest-update-ab.def"};
    for (const std::string& name : foreign) testing::write_file(f.folder + "/" + name, "keep");
    // This package is kept open for the rest of the test, so its file is in use when the next
    // download cleans the folder.
    DownloadedPackage in_progress =
        download_update(f.config(), f.release(), f.options(), nullptr).value();

    auto package = download_update(f.config(), f.release(), f.options(), nullptr);
    ASSERT_TRUE(package.ok()) << package.error().message;
    std::vector<std::string> now = testing::list_folder(f.folder);
    EXPECT_EQ(std::count(now.begin(), now.end(), left[0]), 0) << "the leftover is still there";
    for (const std::string& name : foreign)
        EXPECT_EQ(std::count(now.begin(), now.end(), name), 1) << name << " was removed";
    EXPECT_EQ(testing::read_file(in_progress.path()), kPackage) << "a file in use was removed";
    // Four foreign files remain, plus the file held open and the new package.
    EXPECT_EQ(now.size(), foreign.size() + 2);
}

TEST(UpdateDownload, ASecondDownloadWhileOneRunsIsRefused) {
    Fixture f;
    UpdateRelease release = f.release();
    release.downloadUrl = UpdatePeers::get().https->url("/stall?seconds=8");
    // One PendingUpdate shared by the worker thread and this thread, so its busy state is what
    // refuses the overlapping calls.
    PendingUpdate update(f.config(), release);
    std::atomic<bool> cancel{false};
    std::atomic<bool> started{false};
    DownloadOptions options = f.options();
    options.cancel = &cancel;
    Status first = ok_status();
    std::thread worker([&] {
        first = update.download(options, [&](const DownloadEvent& e) {
            if (std::holds_alternative<DownloadStarted>(e)) started = true;
        });
    });
    // Waits up to 5 s for Started, so the second download and the install are attempted while the
    // first is still transferring.
    for (int i = 0; i < 500 && !started; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(started);
    Status second = update.download(f.options(), nullptr);
    auto install = update.install({});
    // Cancelling only after both refusals keeps the first download running throughout them. It
    // must then end as cancelled, with no file left and downloaded() false.
    cancel = true;
    worker.join();
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().message, "this update is already being downloaded or installed");
    ASSERT_FALSE(install.ok());
    EXPECT_EQ(install.error().message, "this update is already being downloaded or installed");
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error().message, "the update transfer was cancelled");
    EXPECT_FALSE(update.downloaded());
    EXPECT_TRUE(testing::list_folder(f.folder).empty());

    // Once idle again, a download goes through.
    PendingUpdate good(f.config(), f.release());
    ASSERT_TRUE(good.download(f.options(), nullptr).ok());
    EXPECT_TRUE(good.downloaded());
}

}  // namespace
}  // namespace tc
