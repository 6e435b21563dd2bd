/*
 * Builds the default Linux, macOS and iOS packaging records; each starts from its struct's member
 * defaults and overrides only the fields set here.
 */
#include "config/app_config.h"

namespace tc {

LinuxPackaging default_linux_packaging() {
    LinuxPackaging p;
    p.rpm.release = "1";
    return p;
}

MacosPackaging default_macos_packaging() {
    MacosPackaging p;
    p.minimumSystemVersion = "10.13";
    p.hardenedRuntime = true;
    p.diskImageWindowWidth = 660;
    p.diskImageWindowHeight = 400;
    p.appPosition = {180, 170};
    p.applicationFolderPosition = {480, 170};
    return p;
}

IosPackaging default_ios_packaging() {
    IosPackaging p;
    p.minimumSystemVersion = "15.0";
    return p;
}

}  // namespace tc
