// The program's libraries as the dynamic loader resolves them: the update service speaks HTTP
// through the network stack the web view brings, so no second one (libcurl and the TLS, SSH,
// LDAP and RTMP libraries it pulls in) is loaded into every start.
#include <gtest/gtest.h>

#include "tests/common/child_process.h"

namespace tc {
namespace {

TEST(UpdaterLinkage, TheProgramLoadsNoSecondNetworkStack) {
    testing::ChildResult ldd = testing::run_child({"/usr/bin/ldd", TC_PROGRAM});
    ASSERT_EQ(ldd.exit_code, 0) << ldd.standard_error;
    const std::string& libraries = ldd.standard_output;
    EXPECT_NE(libraries.find("libsoup-3.0.so"), std::string::npos) << libraries;
    for (const char* library : {"libcurl", "libssl.so", "libssh", "libldap", "librtmp"})
        EXPECT_EQ(libraries.find(library), std::string::npos) << library << " in\n" << libraries;
}

}  // namespace
}  // namespace tc
