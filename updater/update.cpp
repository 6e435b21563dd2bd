/*
 * Guards one pending update with an activity flag held under a mutex: begin() moves Idle to Busy
 * or refuses, end() sets the next state, and each public operation brackets its steps between the
 * two. fetch stores a freshly downloaded package, replacing any earlier one, and install_kept
 * takes the package out for installing and puts it back when installation fails while its file is
 * still open. A successful install leaves the update Installed, after which begin() refuses every
 * later call.
 */
#include "updater/update.h"

namespace tc {

PendingUpdate::PendingUpdate(Config config, UpdateRelease release)
    : m_config(std::move(config)), m_release(std::move(release)) {}

bool PendingUpdate::downloaded() const { return unwrap(m_progress.lock())->package.has_value(); }

// The check and the change to Busy happen under one lock, so two concurrent callers cannot both
// get past it.
Status PendingUpdate::begin() {
    auto progress = unwrap(m_progress.lock());
    if (progress->activity == Activity::Busy)
        return make_error("this update is already being downloaded or installed");
    if (progress->activity == Activity::Installed)
        return make_error("this update is already installed");
    progress->activity = Activity::Busy;
    return ok_status();
}

void PendingUpdate::end(Activity next) { unwrap(m_progress.lock())->activity = next; }

// The package member is changed only between begin() and end(), by the one caller that
// got past begin(); the lock serves `downloaded()` and the flag.
Status PendingUpdate::fetch(const DownloadOptions& options,
                            const DownloadProgressCallback& on_event) {
    auto package = download_update(m_config, m_release, options, on_event);
    if (!package.ok()) return package.take_error();
    // The package replaced, if any, goes after the lock: its clean-up closes its file.
    std::optional<DownloadedPackage> replaced;
    {
        auto progress = unwrap(m_progress.lock());
        replaced = std::exchange(progress->package, std::move(package).value());
    }
    return ok_status();
}

Result<InstallOutcome> PendingUpdate::install_kept(const InstallOptions& options) {
    // The package is taken out under the lock, so downloaded() reports false while the
    // installation runs.
    std::optional<DownloadedPackage> package =
        std::exchange(unwrap(m_progress.lock())->package, std::nullopt);
    if (!package) return make_error("the update has not been downloaded yet");
    auto outcome = install_update(*package, options);
    // The package goes back only when the install failed and its file descriptor is still
    // non-negative.
    if (!outcome.ok() && package->fd() >= 0) {
        unwrap(m_progress.lock())->package = std::move(package);  // kept for another try
    }
    return outcome;
}

Status PendingUpdate::download(const DownloadOptions& options,
                               const DownloadProgressCallback& on_event) {
    TC_TRY(begin());
    Status fetched = fetch(options, on_event);
    // end() runs whether or not the download succeeded, so a failed download leaves the update
    // Idle and can be retried.
    end(Activity::Idle);
    return fetched;
}

Result<InstallOutcome> PendingUpdate::install(const InstallOptions& options) {
    TC_TRY(begin());
    auto outcome = install_kept(options);
    end(outcome.ok() ? Activity::Installed : Activity::Idle);
    return outcome;
}

Result<InstallOutcome> PendingUpdate::download_and_install(const DownloadOptions& download_options,
                                                           const DownloadProgressCallback& on_event,
                                                           const InstallOptions& install_options) {
    TC_TRY(begin());
    // A failed download ends the activity as Idle and returns its error without trying to install.
    if (Status fetched = fetch(download_options, on_event); !fetched.ok()) {
        end(Activity::Idle);
        return fetched.take_error();
    }
    auto outcome = install_kept(install_options);
    end(outcome.ok() ? Activity::Installed : Activity::Idle);
    return outcome;
}

}  // namespace tc
