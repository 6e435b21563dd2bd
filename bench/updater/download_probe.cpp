// Whole-program probe for the download benchmark: downloads and verifies one package with
// the update library, or stays idle, then prints its peak resident memory (VmHWM, KiB) and
// the elapsed time. Driven by download_memory.py.
//
//   download_probe idle
//   download_probe download URL SIGNATURE_BASE64 PUBKEY_BASE64 FOLDER
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "updater/download.h"

namespace {

long peak_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    auto start = std::chrono::steady_clock::now();
    auto elapsed_ms = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    };
    long long ms = 0;
    if (mode == "download" && argc == 6) {
        tc::Config config;
        config.pubkey = argv[4];
        tc::UpdateRelease release;
        release.version = release.versionText = "2.0.0";
        release.downloadUrl = argv[2];
        release.signature = argv[3];
        tc::DownloadOptions options;
        options.folder = argv[5];
        std::uint64_t chunks = 0;
        auto package = tc::download_update(config, release, options,
                                           [&](const tc::DownloadEvent&) { ++chunks; });
        // Until the verified package is in hand, as the curl side is timed until its file is
        // written: removing the file afterwards is not part of either.
        ms = elapsed_ms();
        if (!package.ok()) {
            std::fprintf(stderr, "%s\n", package.error().message.c_str());
            return 1;
        }
        std::printf("bytes %llu events %llu\n", static_cast<unsigned long long>(package->size()),
                    static_cast<unsigned long long>(chunks));
    } else if (mode == "idle") {
        ms = elapsed_ms();
    } else {
        std::fprintf(stderr, "usage: download_probe idle | download URL SIG PUBKEY FOLDER\n");
        return 2;
    }
    std::printf("vmhwm_kib %ld elapsed_ms %lld\n", peak_kib(), ms);
    return 0;
}
