// Prints the AppImage the update service would replace ("none" when it would replace the
// program itself). Started by install_test.cpp from inside a private mount.
#include <cstdio>

#include "updater/install.h"

int main() {
    auto appimage = tc::running_appimage();
    std::printf("%s\n", appimage ? appimage->c_str() : "none");
    return 0;
}
