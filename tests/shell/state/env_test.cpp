#include "shell/state/env.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace tc {
namespace {

TEST(WindowsCommandLine, SplittingRules) {
    static const struct {
        std::u16string line;
        std::vector<std::u16string> args;
    } cases[] = {
        {u"", {u"C:\\app\\TallowCrest.exe"}},  // empty: the module path
        {u"app.exe", {u"app.exe"}},
        {u"\"C:\\Program Files\\a\\\"b.exe x", {u"C:\\Program Files\\a\\b.exe", u"x"}},
        {u"C:\\dir\\\\app.exe", {u"C:\\dir\\\\app.exe"}},  // backslashes plain in the name
        {u"app a\\\"b", {u"app", u"a\"b"}},                // one backslash + quote: literal quote
        {u"app a\\\\\"b c\"", {u"app", u"a\\b c"}},        // two + quote: one backslash, quoting on
        {u"app a\\\\\\\"b", {u"app", u"a\\\"b"}},  // three + quote: one backslash, literal quote
        {u"app a\\b\\\\c\\", {u"app", u"a\\b\\\\c\\"}},  // backslashes not before a quote
        {u"app \"\" x", {u"app", u"", u"x"}},            // empty quoted stretch alone
        {u"app x \"\"", {u"app", u"x", u""}},            // trailing pair of quotes
        {u"app x \"", {u"app", u"x", u""}},              // quoting still on at the end
        {u"app \"a\"\"b\" c", {u"app", u"a\"b", u"c"}},  // doubled quote inside quotes
        {u"app \"a\"\"\"", {u"app", u"a\""}},
        {u"app  \t a \t\t b  ", {u"app", u"a", u"b"}},  // blank runs make no empty argument
        {u"app a\"b c\"d", {u"app", u"ab cd"}},
        {u" app", {u"", u"app"}},                // a leading blank ends an empty name
        {u"app \xD800x", {u"app", u"\xD800x"}},  // unpaired surrogate kept
    };
    for (const auto& c : cases) {
        auto args = split_windows_command_line(c.line, u"C:\\app\\TallowCrest.exe");
        EXPECT_EQ(args, c.args) << std::string(c.line.begin(), c.line.end());
    }
}

TEST(ProcCommandLine, KeepsBytesAndEmptyArguments) {
    using namespace std::string_literals;
    EXPECT_EQ(split_proc_cmdline("/bin/app\0-x\0\0\xff\xfe\0"s),
              (std::vector<std::string>{"/bin/app", "-x", "", "\xff\xfe"}));
    EXPECT_EQ(split_proc_cmdline("/bin/app\0tail"s),
              (std::vector<std::string>{"/bin/app", "tail"}));
    EXPECT_TRUE(split_proc_cmdline("").empty());
}

TEST(ProcCommandLine, CollectsThisProcess) {
    Env env = collect_environment();
    ASSERT_FALSE(env.args.empty());
    EXPECT_NE(env.args[0].find("shell_state_tests"), std::string::npos) << env.args[0];
}

}  // namespace
}  // namespace tc
