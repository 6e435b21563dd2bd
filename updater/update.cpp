#include "updater/update.h"

namespace tc {

PendingUpdate::PendingUpdate(Config config, UpdateRelease release)
    : m_config(std::move(config)), m_release(std::move(release)) {}

bool PendingUpdate::downloaded() const {
    std::lock_guard lock(m_mutex);
    return m_package.has_value();
}

Status PendingUpdate::begin() {
    std::lock_guard lock(m_mutex);
    if (m_activity == Activity::Busy) return make_error("this update is already being downloaded or installed");
    if (m_activity == Activity::Installed) return make_error("this update is already installed");
    m_activity = Activity::Busy;
    return ok_status();
}

void PendingUpdate::end(Activity next) {
    std::lock_guard lock(m_mutex);
    m_activity = next;
}

// The package member is touched only between begin() and end(), by the one caller that
// got past begin(); the mutex guards the flag.
Status PendingUpdate::download(const DownloadOptions& options, const DownloadProgressCallback& on_event) {
    TC_TRY(begin());
    auto package = download_update(m_config, m_release, options, on_event);
    if (package.ok()) {
        std::lock_guard lock(m_mutex);
        m_package = std::move(package).value();
    }
    end(Activity::Idle);
    if (!package.ok()) return package.take_error();
    return ok_status();
}

Result<InstallOutcome> PendingUpdate::install(const InstallOptions& options) {
    TC_TRY(begin());
    std::optional<DownloadedPackage> package;
    {
        std::lock_guard lock(m_mutex);
        package = std::move(m_package);
        m_package.reset();
    }
    if (!package) {
        end(Activity::Idle);
        return make_error("the update has not been downloaded yet");
    }
    auto outcome = install_update(*package, options);
    if (!outcome.ok()) {
        std::lock_guard lock(m_mutex);
        m_package = std::move(package);  // kept for another try
        m_activity = Activity::Idle;
        return outcome;
    }
    end(Activity::Installed);
    return outcome;
}

Result<InstallOutcome> PendingUpdate::download_and_install(const DownloadOptions& download_options,
                                                           const DownloadProgressCallback& on_event,
                                                           const InstallOptions& install_options) {
    TC_TRY(download(download_options, on_event));
    return install(install_options);
}

}  // namespace tc
