/*
 * Unit checks of the stop helpers. unwrap and expect_present return the held value or else throw a
 * Stop, and the tests read its message and source position. stop_at keeps the position it is
 * given, and an OS error has display, debug and bare-text forms.
 */
#include "runtime/stop.h"

#include <gtest/gtest.h>

#include "runtime/os_error.h"

namespace tc {
namespace {

TEST(Stop, UnwrapGivesTheValueOrStopsWithTheErrorValueMessage) {
    EXPECT_EQ(unwrap(Result<int>(7)), 7);
    // The Stop records the line of the unwrap call two lines below, so inserting a line between
    // them breaks the check.
    const auto line = __LINE__ + 2;
    try {
        unwrap(Result<int>(make_error("bad", "Parse(\"bad\")")));
        FAIL() << "no stop";
    } catch (const Stop& stopped) {
        EXPECT_EQ(stopped.message(), std::string(kErrorValueMessage) + ": Parse(\"bad\")");
        EXPECT_EQ(stopped.where().file, "tests/runtime/stop_test.cpp");
        EXPECT_EQ(stopped.where().line, static_cast<std::uint32_t>(line));
    }
}

TEST(Stop, ExpectPresentStopsWithTheAbsentValueMessage) {
    EXPECT_EQ(expect_present(std::optional<int>(3)), 3);
    try {
        expect_present(std::optional<int>());
        FAIL() << "no stop";
    } catch (const Stop& stopped) {
        EXPECT_EQ(stopped.message(), kAbsentValueMessage);
    }
}

TEST(Stop, StopAtKeepsTheGivenPosition) {
    try {
        stop_at("fixed", SourcePosition{"src\\lib", 15, 14});
    } catch (const Stop& stopped) {
        EXPECT_EQ(stopped.where(), (SourcePosition{"src\\lib", 15, 14}));
    }
}

TEST(OsError, DisplayAndDebugForms) {
    Error error = os_error(ENOENT);
    EXPECT_EQ(error.message, "No such file or directory (os error 2)");
    // The debug form holds the number, the symbolic name and the text, as the executable-path
    // probe prints it.
    EXPECT_EQ(error.debug(), "Os(2, ENOENT, \"No such file or directory\")");
    // The text alone, as sentences of their own embed it; never translated.
    EXPECT_EQ(os_error_text(EACCES), "Permission denied");
    // An unknown error number gives the generic text.
    EXPECT_EQ(os_error_text(-1), "Unknown error");
}

}  // namespace
}  // namespace tc
