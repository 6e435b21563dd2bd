// The program's whole configuration, compiled in and built once by generated_context; the
// shell only reads it. Members left open by the product are named here by what they hold.
// The record is complete, but the Linux shell reads only part of it: members marked
// "carried" (or records said to be carried whole) are kept with their built values and read
// by nothing here, because they are build-tool input, another platform's packaging or a
// setting whose mechanism this shell does not have.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "config/window_config.h"
#include "support/json_value.h"
#include "support/url.h"

namespace tc {

using FileMap = std::map<std::string, std::string>;  // destination path -> source path

// Carried whole: every member stays at its default and nothing here reads it (the built-in
// app host has no page files for a policy, a scope or a header to apply to).
struct SecurityConfig {
    std::optional<std::string> contentSecurityPolicy;
    std::optional<std::string> developmentContentSecurityPolicy;
    std::optional<std::string> patternIsolationDirectory;
    std::vector<std::string> assetProtocolScope;
    std::vector<std::string> capabilities;
    std::optional<std::map<std::string, std::string>> headers;
    bool freezePrototype = false;
    bool keepAssetCspUnmodified = false;
    bool assetProtocolEnabled = false;
};

// Carried whole: this shell has no tray icon.
struct TrayIconConfig {
    std::string iconPath;
    std::optional<std::string> id;
    std::optional<std::string> title;
    std::optional<std::string> tooltip;
    std::optional<std::string> menuTitle;
};

// One base folder for every application folder, or the five folders one by one. Carried
// whole: the shell's folders follow the XDG rules (path group, web view data folder).
struct AppDirectories {
    std::optional<std::string> config;
    std::optional<std::string> data;
    std::optional<std::string> localData;
    std::optional<std::string> cache;
    std::optional<std::string> log;
};
using AppDirectoriesOverride = std::variant<std::string, AppDirectories>;

struct AppSettings {
    std::vector<WindowConfig> windows;       // read at the first loop pass: one window each
    SecurityConfig security;                 // carried
    std::optional<TrayIconConfig> trayIcon;  // carried: no tray here
    std::optional<AppDirectoriesOverride> appDirectoriesOverride;  // carried
    std::optional<std::string> pageScriptGlobalName;               // carried
    bool exposeGlobalBridge = false;                               // carried
    bool privateDesktopApis = false;                               // carried
    // Carried: the loop always gives GTK the identifier as the application id.
    bool setToolkitApplicationId = false;
};

// The hosted application: an address, a folder of pages, or a list of page files.
struct DistributionLocation {
    enum class Kind { Address, Folder, Files };
    Kind kind = Kind::Address;
    std::optional<Url> url;          // Kind::Address
    std::string folder;              // Kind::Folder; carried: only an address is built
    std::vector<std::string> files;  // Kind::Files; carried: only an address is built

    static DistributionLocation address(Url url) {
        DistributionLocation d;
        d.url = std::move(url);
        return d;
    }
};

struct BuildSettings {
    BuildSettings(Url development, std::optional<DistributionLocation> distribution)
        : developmentUrl(std::move(development)), distributionUrl(std::move(distribution)) {}

    // Build-tool settings, carried: only distributionUrl is read (the main window's address
    // and the bridge's origin test); the development address is never opened.
    std::optional<std::string> runner;
    Url developmentUrl;
    std::optional<DistributionLocation> distributionUrl;
    std::optional<std::string> beforeDevCommand;
    std::optional<std::string> beforeBuildCommand;
    std::optional<std::string> beforePackageCommand;
    std::optional<std::vector<std::string>> features;
    std::vector<std::string> additionalWatchFolders;
    bool skipDevServerWait = false;
    bool removeUnusedCommands = true;
};

// How the installer provides the web view runtime. Only FixedVersion carries a folder.
// Carried whole: WebKitGTK is the system's library, so no runtime folder is set from it.
struct WebviewDistribution {
    enum class Kind {
        Skip,
        DownloadBootstrapper,
        EmbedBootstrapper,
        OfflineInstaller,
        FixedVersion
    };
    Kind kind = Kind::DownloadBootstrapper;
    bool silent = false;        // the bootstrapper and installer forms
    std::string runtimeFolder;  // FixedVersion
};

// The packaging records below are carried whole: they are packaging-tool input (installers,
// signing, other platforms' bundles), and the program installs with `cmake --install`.
struct InstallerSettings {
    std::optional<std::string> language;
    std::optional<std::string> templatePath;
};

struct WindowsPackaging {
    std::optional<std::string> digestAlgorithm;
    std::optional<std::string> certificateThumbprint;
    std::optional<std::string> timestampUrl;
    WebviewDistribution webviewDistribution;
    std::optional<std::string> minimumWebviewVersion;
    std::optional<InstallerSettings> msiInstaller;
    std::optional<InstallerSettings> setupInstaller;
    std::optional<std::string> signCommand;
    bool timestampProtocol = false;
    bool allowDowngrades = true;
    bool signFilesWithoutSignature = false;
};

struct LinuxPackaging {
    struct AppImage {
        FileMap files;
    } appimage;
    struct Deb {
        std::optional<std::vector<std::string>> depends;
        std::optional<std::string> section;
        std::optional<std::string> priority;
        FileMap files;
    } deb;
    struct Rpm {
        std::string release;
        std::optional<std::vector<std::string>> depends;
        std::optional<std::uint32_t> epoch;
        FileMap files;
    } rpm;
};

struct DiskImagePosition {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
};

struct MacosPackaging {
    std::optional<std::vector<std::string>> frameworks;
    std::optional<std::string> minimumSystemVersion;
    bool hardenedRuntime = false;
    std::uint32_t diskImageWindowWidth = 0;
    std::uint32_t diskImageWindowHeight = 0;
    DiskImagePosition appPosition;
    DiskImagePosition applicationFolderPosition;
    FileMap files;
    std::optional<std::string> signingIdentity;
    std::optional<std::string> entitlements;
};

struct IosPackaging {
    std::optional<std::string> developmentTeam;
    std::optional<std::string> minimumSystemVersion;
    std::optional<std::vector<std::string>> frameworks;
};

struct AndroidPackaging {
    std::uint32_t minSdkVersion = 24;
    std::optional<std::uint32_t> versionCode;
    bool autoIncrementVersionCode = false;
    std::optional<std::string> appLinkHost;
};

LinuxPackaging default_linux_packaging();
MacosPackaging default_macos_packaging();
IosPackaging default_ios_packaging();

// All package formats, or a chosen list of them. Carried whole, as packaging-tool input.
struct PackageTargets {
    enum class Kind { All, List };
    Kind kind = Kind::All;
    std::vector<std::string> list;
};

// Carried whole: the program's window icon comes from its own icon set (config/icons), not
// from `icons`.
struct PackagingSettings {
    PackageTargets targets;
    std::optional<std::string> publisher;
    std::optional<std::string> homepage;
    std::vector<std::string> icons;
    std::optional<std::vector<std::string>> resources;
    std::optional<std::string> copyright;
    std::optional<std::string> license;
    std::optional<std::string> licenseFile;
    std::optional<std::string> category;
    std::optional<std::string> shortDescription;
    std::optional<std::string> longDescription;
    std::optional<std::vector<std::string>> externalBinaries;
    std::optional<FileMap> fileAssociations;
    WindowsPackaging windows;
    LinuxPackaging linuxPackaging;
    MacosPackaging macos;
    IosPackaging ios;
    AndroidPackaging android;
    bool enabled = true;
    bool produceUpdateArtifacts = false;
    bool useLocalToolsDirectory = false;
};

struct ApplicationConfig {
    explicit ApplicationConfig(BuildSettings build_settings) : build(std::move(build_settings)) {}

    std::optional<std::string> schema;          // carried
    std::optional<std::string> appName;         // carried: PackageInfo's name is the one read
    std::optional<std::string> mainBinaryName;  // carried
    std::optional<std::string> version;         // carried: PackageInfo's version is the one read
    std::string identifier;  // read: GTK's application id, the data folders' name
    AppSettings app;
    BuildSettings build;
    PackagingSettings packaging;  // carried
    // Each service's settings; the update service reads its "updater" entry.
    std::unordered_map<std::string, JsonValue> plugins;
};

}  // namespace tc
