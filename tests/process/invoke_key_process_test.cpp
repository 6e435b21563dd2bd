// Each run of the program draws its own invoke key and carries it in its invoke script.
#include <gtest/gtest.h>

#include "support/z85.h"
#include "tests/common/child_process.h"

namespace tc::testing {
namespace {

TEST(InvokeKeyProcess, TwoRunsDrawDifferentKeysEachCarriedByItsScript) {
    std::string keys[2];
    for (auto& key : keys) {
        auto result = run_child({TC_SHELL_BUILDER_PROBE});
        ASSERT_EQ(result.exit_code, 0) << result.standard_error;
        auto newline = result.standard_output.find('\n');
        ASSERT_NE(newline, std::string::npos);
        key = result.standard_output.substr(0, newline);
        std::string script = result.standard_output.substr(newline + 1);
        EXPECT_EQ(key.size(), 20u);
        EXPECT_EQ(key.find_first_not_of(kZ85Alphabet), std::string::npos) << key;
        EXPECT_NE(script.find("\"" + key + "\""), std::string::npos);
    }
    EXPECT_NE(keys[0], keys[1]);
}

}  // namespace
}  // namespace tc::testing
