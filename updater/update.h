// One offered update as the update commands hold it (behind a resource id): the release,
// the settings it was checked with, and its downloaded package. Thread-safe: a second
// download or install of the same update while one runs is refused, never doubled.
#pragma once

#include <optional>

#include "runtime/sync.h"
#include "support/result.h"
#include "updater/check.h"
#include "updater/config.h"
#include "updater/download.h"
#include "updater/install.h"

namespace tc {

class PendingUpdate {
public:
    PendingUpdate(Config config, UpdateRelease release);

    const UpdateRelease& release() const { return m_release; }
    bool downloaded() const;

    // Downloads and verifies the package and keeps it (a previous package is replaced).
    Status download(const DownloadOptions& options, const DownloadProgressCallback& on_event);
    // Installs the kept package and starts the new program; the caller then ends the
    // process with exit code 0.
    Result<InstallOutcome> install(const InstallOptions& options);
    Result<InstallOutcome> download_and_install(const DownloadOptions& download_options,
                                                const DownloadProgressCallback& on_event,
                                                const InstallOptions& install_options);

private:
    enum class Activity { Idle, Busy, Installed };
    Status begin();
    void end(Activity next);
    // The two steps, run between begin() and end(); download_and_install runs both under
    // one begin(), so no other call can slip in between them.
    Status fetch(const DownloadOptions& options, const DownloadProgressCallback& on_event);
    Result<InstallOutcome> install_kept(const InstallOptions& options);

    const Config m_config;
    const UpdateRelease m_release;
    struct Progress {
        Activity activity = Activity::Idle;
        std::optional<DownloadedPackage> package;
    };
    mutable Mutex<Progress> m_progress;
};

}  // namespace tc
