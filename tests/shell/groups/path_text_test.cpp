/*
 * Table-driven checks of the path helpers, which work only on the text of a path and never ask the
 * file system. Each table pairs an input with its expected answer, and a nullptr answer means the
 * call must return an error. The `expect_result` helper applies that rule to every call that
 * returns a `Result`.
 */
#include "shell/groups/path_text.h"

#include <gtest/gtest.h>

namespace tc::path_text {
namespace {

// An expected answer, or nullptr where the operation must refuse.
struct Case {
    const char* input;
    const char* expected;
};

// An ASSERT in a helper returns only from the helper, so a failing case stops its own check and
// the loop goes on to the next case.
void expect_result(const Result<std::string>& got, const char* expected, const std::string& what) {
    if (expected == nullptr) {
        EXPECT_FALSE(got.ok()) << what << " gave " << got.value();
        return;
    }
    ASSERT_TRUE(got.ok()) << what << ": " << got.error().message;
    EXPECT_EQ(got.value(), expected) << what;
}

// Repeated slashes and `.` are dropped, and `..` removes the name before it. Above the root `..`
// is dropped (`/..` gives `/`), but in a relative path it is kept (`a/../..` gives `..`), and an
// empty result becomes `.`. Trace of `a/b/..//../c/.`: a, b, then `..` drops b, `..` drops a, then
// c, and `.` drops out, leaving `c`.
TEST(PathText, Normalize) {
    static const Case cases[] = {
        {"", "."},           {".", "."},        {"..", ".."},        {"./", "."},
        {"/", "/"},          {"//", "/"},       {"/..", "/"},        {"/a/b/../../..", "/"},
        {"a/b/../c", "a/c"}, {"a/./b/", "a/b"}, {"a//b///", "a/b"},  {"../../a", "../../a"},
        {"a/../..", ".."},   {"a/..", "."},     {"//a/./b", "/a/b"}, {"a/b/..//../c/.", "c"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize(c.input), c.expected) << '"' << c.input << '"';
}

// `join` only concatenates, so a later absolute part does not restart the path (`a/`, `/b` gives
// `a/b`). `resolve` does restart there, so the same parts give `/b`. With `a`, `/x`, `../y`, join
// gives `a/x/../y`, which is `a/y`, while resolve restarts at `/x` and ends at `/y`.
TEST(PathText, JoinAndResolve) {
    static const struct {
        std::vector<std::string> parts;
        const char* joined;
        const char* resolved;  // against /home/u
    } cases[] = {
        {{}, ".", "/home/u"},
        {{""}, ".", "/home/u"},
        {{"a", "b"}, "a/b", "/home/u/a/b"},
        {{"a/", "/b"}, "a/b", "/b"},
        {{"/a", "..", "b"}, "/b", "/b"},
        {{"", "a", ""}, "a", "/home/u/a"},
        {{"..", "a"}, "../a", "/home/a"},
        {{"..", "..", ".."}, "../../..", "/"},
        {{"a", "/x", "../y"}, "a/y", "/y"},
        {{"a/b/", "./c/"}, "a/b/c", "/home/u/a/b/c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(join(c.parts), c.joined) << ::testing::PrintToString(c.parts);
        EXPECT_EQ(resolve("/home/u", c.parts), c.resolved) << ::testing::PrintToString(c.parts);
    }
}

// Trailing slashes are ignored and `..` is not collapsed, so `a/..` has parent `a`. Empty input
// and any run of slashes alone have no parent.
TEST(PathText, Dirname) {
    static const Case cases[] = {
        {"/a/b", "/a"}, {"/a/b/", "/a"}, {"a//b", "a"},  {"/a", "/"},
        {"//a", "/"},   {"a", "."},      {".", "."},     {"..", "."},
        {"a/..", "a"},  {"", nullptr},   {"/", nullptr}, {"///", nullptr},
    };
    for (const auto& c : cases)
        expect_result(dirname(c.input), c.expected, std::string("dirname ") + c.input);
    EXPECT_EQ(dirname("/").error().message, "path `/` has no parent");
}

// Only the last name counts, so a dot in a directory (`/p.d/file`) gives nothing. A name's leading
// dot and a trailing dot mark no extension. `x/.a.b` still gives `b`.
TEST(PathText, Extname) {
    static const Case cases[] = {
        {"a.txt", "txt"},      {"a.tar.gz", "gz"}, {"/dir/a.txt/", "txt"}, {"/p.d/file", nullptr},
        {".profile", nullptr}, {"a.", nullptr},    {"", nullptr},          {"/", nullptr},
        {"..", nullptr},       {"x/.a.b", "b"},
    };
    for (const auto& c : cases)
        expect_result(extname(c.input), c.expected, std::string("extname ") + c.input);
    EXPECT_EQ(extname("README").error().message, "path `README` has no extension");
}

// The suffix is cut as literal text: `.txt` leaves `b`, `txt` leaves `b.`. A suffix equal to the
// whole name, or one that does not match, leaves the name whole.
TEST(PathText, Basename) {
    static const struct {
        const char* path;
        const char* ext;
        const char* expected;
    } cases[] = {
        {"/a/b.txt", "", "b.txt"},
        {"/a/b.txt", ".txt", "b"},
        {"/a/b.txt", "txt", "b."},
        {"b.txt", "b.txt", "b.txt"},
        {"/a/b.txt", ".png", "b.txt"},
        {"a/b/", "", "b"},
        {"a//b//", "", "b"},
        {"..", "", ".."},
        {".", "", "."},
        {"", "", nullptr},
        {"/", "", nullptr},
        {"//", ".txt", nullptr},
    };
    for (const auto& c : cases) {
        expect_result(basename(c.path, c.ext), c.expected,
                      std::string("basename ") + c.path + " " + c.ext);
    }
}

// Only a leading slash decides; `..` after it does not matter.
TEST(PathText, IsAbsolute) {
    EXPECT_TRUE(is_absolute("/"));
    EXPECT_TRUE(is_absolute("/a/../b"));
    EXPECT_FALSE(is_absolute(""));
    EXPECT_FALSE(is_absolute("a/b"));
    EXPECT_FALSE(is_absolute("./a"));
}

}  // namespace
}  // namespace tc::path_text
