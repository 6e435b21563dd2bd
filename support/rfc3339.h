// RFC 3339 date-times, as update manifests carry them (publication date). Parsing takes
// outside text and checks every field, the day of the month included; formatting gives
// text that parses back to the same instant and offset.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tc {

struct DateTime {
    // The instant: seconds since 1970-01-01T00:00:00Z without leap seconds, plus a fraction.
    std::int64_t unix_seconds = 0;
    std::uint32_t nanoseconds = 0;  // below 1'000'000'000
    // The offset from UTC the text was written in; "Z" and "-00:00" give 0.
    std::int32_t offset_minutes = 0;
    // A leap second (second 60): the instant lies after second 59 of `unix_seconds`'s
    // minute and before the next minute, which POSIX seconds cannot count.
    bool leap_second = false;

    bool operator==(const DateTime&) const = default;
};

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)"; "t", "z" and a space as separator are
// accepted too. Digits past nanoseconds are dropped. Second 60 is accepted only where a
// leap second can fall: 23:59:60 UTC on the last day of a month.
Result<DateTime> parse_rfc3339(std::string_view text);

// Upper-case "T", "Z" for offset 0, and the shortest fraction that keeps the nanoseconds.
std::string format_rfc3339(const DateTime& time);

}  // namespace tc
