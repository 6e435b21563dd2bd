#include "runtime/refusal_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tc {
namespace {

using namespace std::chrono_literals;

struct Recorder {
    std::vector<std::string> lines;
    RefusalLog::Clock::time_point now{};
    RefusalLog log{[this](std::string_view text) { lines.emplace_back(text); },
                   [this] { return now; }};
};

TEST(RefusalLog, AFloodWritesTheFirstLinesAndThenOneSummaryPerInterval) {
    Recorder r;
    for (int i = 0; i < 1000; ++i) r.log.report("bad key", "refused " + std::to_string(i));
    ASSERT_EQ(r.lines.size(), RefusalLog::kLinesPerInterval);
    EXPECT_EQ(r.lines.front(), "refused 0\n");
    EXPECT_EQ(r.lines.back(), "refused 4\n");

    // The flood goes on into the next interval: one summary, then that interval's first lines.
    r.now += RefusalLog::kInterval;
    for (int i = 0; i < 1000; ++i) r.log.report("bad key", "again");
    ASSERT_EQ(r.lines.size(), 2 * RefusalLog::kLinesPerInterval + 1);
    EXPECT_EQ(r.lines[5], "995 more lines like this were left out (bad key, in 10 s)\n");
    EXPECT_EQ(r.lines[6], "again\n");

    r.log.flush();
    EXPECT_EQ(r.lines.back(), "995 more lines like this were left out (bad key, in 10 s)\n");
    r.log.flush();  // nothing owed any more
    EXPECT_EQ(r.lines.size(), 2 * RefusalLog::kLinesPerInterval + 2);
}

TEST(RefusalLog, KindsAreCountedApartAndQuietTimeStartsAfresh) {
    Recorder r;
    for (int i = 0; i < 20; ++i) {
        r.log.report("a", "a");
        r.log.report("b", "b");
    }
    EXPECT_EQ(r.lines.size(), 2 * RefusalLog::kLinesPerInterval);

    // Long after, a single line of one kind: its summary first, then the line; the other
    // kind's summary waits for its own next line (or a flush).
    r.now += 5 * RefusalLog::kInterval;
    r.log.report("a", "a later");
    ASSERT_EQ(r.lines.size(), 2 * RefusalLog::kLinesPerInterval + 2);
    EXPECT_EQ(r.lines[10], "15 more lines like this were left out (a, in 10 s)\n");
    EXPECT_EQ(r.lines[11], "a later\n");
    r.log.flush();
    EXPECT_EQ(r.lines.back(), "15 more lines like this were left out (b, in 10 s)\n");
}

TEST(RefusalLog, LinesBelowTheLimitAreNeverHeldBack) {
    Recorder r;
    for (int i = 0; i < 50; ++i) {
        r.log.report("slow", "line");
        r.now += RefusalLog::kInterval / 4;  // 4 per interval, under the limit
    }
    EXPECT_EQ(r.lines.size(), 50u);
}

}  // namespace
}  // namespace tc
