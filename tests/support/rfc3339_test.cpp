/*
 * Tests parse_rfc3339 and format_rfc3339 together. Each accepted text must give the expected Unix
 * seconds, nanoseconds, offset in minutes and leap-second flag. It must also format to its
 * canonical form and parse again to an equal value. Refused texts must give a debug form naming
 * the field that failed, with the offending character and its byte offset where there is one, and
 * two messages are checked word for word.
 */
#include "support/rfc3339.h"

#include <gtest/gtest.h>

namespace tc {
namespace {

// Unix seconds count the UTC instant, so the offset is taken off the local time: 16:39:57-08:00 is
// 00:39:57 UTC on the next day. Fractions are cut after nine digits, not rounded, and trailing
// zeros are dropped when formatting.
TEST(Rfc3339, ParsesAndFormatsBack) {
    static const struct {
        const char* text;
        std::int64_t unix_seconds;
        std::uint32_t nanoseconds;
        std::int32_t offset_minutes;
        bool leap_second;
        const char* formatted;  // null: the text itself
    } cases[] = {
        {"1970-01-01T00:00:00Z", 0, 0, 0, false, nullptr},
        {"1985-04-12T23:20:50.52Z", 482196050, 520000000, 0, false, nullptr},
        {"1996-12-19T16:39:57-08:00", 851042397, 0, -480, false, nullptr},
        {"1937-01-01T12:00:27.87+00:20", -1041337173, 870000000, 20, false, nullptr},
        {"1969-12-31T23:59:59.000000001Z", -1, 1, 0, false, nullptr},
        {"2021-01-01T00:30:00+23:59", 1609374660, 0, 1439, false, nullptr},
        {"0000-01-01T00:00:00Z", -62167219200, 0, 0, false, nullptr},
        {"9999-12-31T23:59:59.999999999Z", 253402300799, 999999999, 0, false, nullptr},
        // Leap seconds: 23:59:60 UTC at the end of a month, in any offset.
        {"1990-12-31T23:59:60Z", 662687999, 0, 0, true, nullptr},
        {"1990-12-31T15:59:60.25-08:00", 662687999, 250000000, -480, true, nullptr},
        // Accepted variants, written back in the one canonical form.
        {"2000-02-29t12:00:00z", 951825600, 0, 0, false, "2000-02-29T12:00:00Z"},
        {"2024-02-29 00:00:00+00:00", 1709164800, 0, 0, false, "2024-02-29T00:00:00Z"},
        {"2024-02-29T00:00:00-00:00", 1709164800, 0, 0, false, "2024-02-29T00:00:00Z"},
        {"1985-04-12T23:20:50.5200Z", 482196050, 520000000, 0, false, "1985-04-12T23:20:50.52Z"},
        {"1985-04-12T23:20:50.1234567899Z", 482196050, 123456789, 0, false,
         "1985-04-12T23:20:50.123456789Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto time = parse_rfc3339(c.text);
        ASSERT_TRUE(time.ok()) << time.error().message;
        EXPECT_EQ(time->unix_seconds, c.unix_seconds);
        EXPECT_EQ(time->nanoseconds, c.nanoseconds);
        EXPECT_EQ(time->offset_minutes, c.offset_minutes);
        // A leap second keeps the Unix seconds of 23:59:59 UTC and sets leap_second instead, as in
        // 662687999 for the end of 1990.
        EXPECT_EQ(time->leap_second, c.leap_second);
        const std::string formatted = format_rfc3339(*time);
        EXPECT_EQ(formatted, c.formatted ? c.formatted : c.text);
        auto again = parse_rfc3339(formatted);
        ASSERT_TRUE(again.ok());
        // Equality after reparsing shows the canonical form keeps the offset, the leap flag and
        // every nanosecond.
        EXPECT_EQ(*again, *time);
    }
}

// Offsets count bytes from the start: in "2023-01-01T00:00:00.Z" the 'Z' at byte 20 follows a '.'
// that needs a digit. A day above 31 is OutOfRange in any month, while a day the month lacks is
// InvalidDay; 1900 is not a leap year because it divides by 100 but not by 400.
TEST(Rfc3339, RefusesInvalidDateTimes) {
    static const struct {
        const char* text;
        const char* debug_form;
    } cases[] = {
        {"", "UnexpectedEnd(\"year\")"},
        {"23-01-01T00:00:00Z", "UnexpectedCharacter(\"year\", \"-\", 2)"},
        {"2023-1-01T00:00:00Z", "UnexpectedCharacter(\"month\", \"-\", 6)"},
        {"2023-00-01T00:00:00Z", "OutOfRange(\"month\", 0)"},
        {"2023-13-01T00:00:00Z", "OutOfRange(\"month\", 13)"},
        {"2023-01-00T00:00:00Z", "OutOfRange(\"day\", 0)"},
        {"2023-01-32T00:00:00Z", "OutOfRange(\"day\", 32)"},
        {"2023-02-29T00:00:00Z", "InvalidDay(2023, 2, 29)"},
        {"1900-02-29T00:00:00Z", "InvalidDay(1900, 2, 29)"},
        {"2023-04-31T00:00:00Z", "InvalidDay(2023, 4, 31)"},
        {"2023-01-01_00:00:00Z", "UnexpectedCharacter(\"separator before the hour\", \"_\", 10)"},
        {"2023-01-01T24:00:00Z", "OutOfRange(\"hour\", 24)"},
        {"2023-01-01T23:60:00Z", "OutOfRange(\"minute\", 60)"},
        {"2023-01-01T23:59:61Z", "OutOfRange(\"second\", 61)"},
        {"2023-01-01T00:00:00.Z", "UnexpectedCharacter(\"fraction of a second\", \"Z\", 20)"},
        {"2023-01-01T00:00:00",
         "UnexpectedEnd(\"offset (\\\"Z\\\", \\\"+HH:MM\\\" or \\\"-HH:MM\\\")\")"},
        {"2023-01-01T00:00:00+0100",
         "UnexpectedCharacter(\"separator before the offset minute\", \"0\", 22)"},
        {"2023-01-01T00:00:00+24:00", "OutOfRange(\"offset hour\", 24)"},
        {"2023-01-01T00:00:00+01:60", "OutOfRange(\"offset minute\", 60)"},
        {"2023-01-01T00:00:00Z ", "UnexpectedCharacter(\"end of the date-time\", \" \", 20)"},
        // Second 60 only where a leap second can fall.
        {"2023-06-15T23:59:60Z", "InvalidLeapSecond"},
        {"2023-06-30T23:58:60Z", "InvalidLeapSecond"},
        {"2023-06-30T23:59:60+01:00", "InvalidLeapSecond"},
    };
    for (const auto& c : cases) {
        // For the leap rows, second 60 must be 23:59:60 UTC on a month's last day; 23:59:60+01:00
        // is 22:59:60 UTC, so it is refused.
        auto time = parse_rfc3339(c.text);
        ASSERT_FALSE(time.ok()) << c.text;
        EXPECT_EQ(time.error().debug(), c.debug_form) << c.text;
    }
    // Messages state the fault in words, naming the missing day with its year and month, or the
    // allowed range of the field.
    EXPECT_EQ(parse_rfc3339("2023-02-29T00:00:00Z").error().message,
              "invalid date-time: day 29 does not exist in 2023-02");
    EXPECT_EQ(parse_rfc3339("2023-01-01T24:00:00Z").error().message,
              "invalid date-time: hour 24 is outside 00-23");
}

}  // namespace
}  // namespace tc
