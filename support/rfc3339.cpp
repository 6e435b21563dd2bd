/*
 * Converts between RFC 3339 text and DateTime through a signed count of days from 1970-01-01 in
 * the proleptic Gregorian calendar. Parser walks the text once with a byte position, reading
 * fixed-width fields and range-checking each, then subtracts the offset from the local time to get
 * Unix seconds. Second 60 is stored as 59 with a flag, and it must then fall at 23:59:59 UTC on a
 * month's last day. format_rfc3339 splits Unix seconds into day and time of day, applies the
 * offset and prints through civil_from_days.
 */
#include "support/rfc3339.h"

#include <fmt/format.h>

#include "support/ascii.h"

namespace tc {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Rounds toward negative infinity, where C++ `/` truncates toward zero: floor_div(-7, 2) has q =
// -3, remainder -1 and opposite signs, so it gives -4, which puts dates before 1970 on the right
// day.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

bool is_leap_year(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

unsigned days_in_month(std::int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // `m` must be 1 to 12: parse range-checks the month before calling, and civil_from_days only
    // yields 1 to 12.
    return m == 2 && is_leap_year(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 in the proleptic Gregorian calendar, counted in 400-year eras
// whose years start on 1 March so that the leap day falls at the end.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count in the previous year, which starts on 1 March so that the leap
    // day ends it. 1970-01-01 becomes year 369 of era 4 with day_of_era 135080, and 4 × 146097 +
    // 135080 - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t year_of_era = y - era * 400;
    const std::int64_t day_of_year = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const std::int64_t day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

CivilDate civil_from_days(std::int64_t days) {
    // Runs days_from_civil backwards: day 0 becomes 719468, era 4, day_of_era 135080, year_of_era
    // 369, day_of_year 306 and mp 10, so month 1 and day 1, and the January carry makes the year
    // 369 + 1600 + 1 = 1970.
    days += 719468;
    const std::int64_t era = floor_div(days, 146097);
    const std::int64_t day_of_era = days - era * 146097;
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t mp = (5 * day_of_year + 2) / 153;
    const auto day = static_cast<unsigned>(day_of_year - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    return {year_of_era + era * 400 + (month <= 2), month, day};
}

class Parser {
public:
    explicit Parser(std::string_view text) : m_text(text) {}

    Result<DateTime> parse() {
        // Each field is read at its exact width and range-checked before the next separator is
        // looked at, so an error names the first field that fails.
        TC_ASSIGN_OR_RETURN(const unsigned year, number(4, "year", 0, 9999));
        TC_TRY(expect("-", "month"));
        TC_ASSIGN_OR_RETURN(const unsigned month, number(2, "month", 1, 12));
        TC_TRY(expect("-", "day"));
        TC_ASSIGN_OR_RETURN(const unsigned day, number(2, "day", 1, 31));
        // This is checked before the time is read, so 2023-02-29 fails as InvalidDay whatever
        // follows it.
        if (day > days_in_month(year, month)) {
            return make_error(fmt::format("invalid date-time: day {:02} does not exist in "
                                          "{:04}-{:02}",
                                          day, year, month),
                              fmt::format("InvalidDay({}, {}, {})", year, month, day));
        }
        TC_TRY(expect("Tt ", "hour"));
        TC_ASSIGN_OR_RETURN(const unsigned hour, number(2, "hour", 0, 23));
        TC_TRY(expect(":", "minute"));
        TC_ASSIGN_OR_RETURN(const unsigned minute, number(2, "minute", 0, 59));
        TC_TRY(expect(":", "second"));
        TC_ASSIGN_OR_RETURN(const unsigned second, number(2, "second", 0, 60));

        DateTime time;
        if (at('.')) {
            ++m_pos;
            const std::size_t start = m_pos;
            // The first fraction digit is worth 100,000,000 ns and the scale falls tenfold per
            // digit. After the ninth digit the scale is 0, so further digits are read but add
            // nothing: .5 gives 500,000,000.
            std::uint32_t scale = 100'000'000;
            for (; at_digit(); ++m_pos, scale /= 10) {
                time.nanoseconds += static_cast<std::uint32_t>(m_text[m_pos] - '0') * scale;
            }
            // A dot with no digit after it is refused.
            if (m_pos == start) return unexpected("fraction of a second");
        }
        TC_ASSIGN_OR_RETURN(time.offset_minutes, offset());
        if (m_pos != m_text.size()) return unexpected("end of the date-time");

        // Second 60 is counted as 59, so unix_seconds names the second before the leap and the
        // flag marks the instant after it.
        time.leap_second = second == 60;
        const std::int64_t local = days_from_civil(year, month, day) * kSecondsPerDay +
                                   hour * 3600 + minute * 60 + (time.leap_second ? 59 : second);
        time.unix_seconds = local - std::int64_t{time.offset_minutes} * 60;
        if (time.leap_second) TC_TRY(check_leap_second(time.unix_seconds));
        return time;
    }

private:
    bool at(char c) const { return m_pos < m_text.size() && m_text[m_pos] == c; }
    bool at_digit() const { return m_pos < m_text.size() && is_ascii_digit(m_text[m_pos]); }

    // The error names what was expected: either the end of the text or the single byte found at
    // the current position, with its index.
    Error unexpected(std::string_view expected) const {
        if (m_pos == m_text.size()) {
            return make_error(
                fmt::format("invalid date-time: the text ends where the {} should be", expected),
                fmt::format("UnexpectedEnd({})", debug_quote(expected)));
        }
        const std::string shown = debug_quote(m_text.substr(m_pos, 1));
        return make_error(
            fmt::format("invalid date-time: unexpected character {} at byte {} "
                        "where the {} should be",
                        shown, m_pos, expected),
            fmt::format("UnexpectedCharacter({}, {}, {})", debug_quote(expected), shown, m_pos));
    }

    Status expect(std::string_view accepted, std::string_view next_field) {
        if (m_pos < m_text.size() && accepted.find(m_text[m_pos]) != std::string_view::npos) {
            ++m_pos;
            return ok_status();
        }
        return unexpected(fmt::format("separator before the {}", next_field));
    }

    Result<unsigned> number(int digits, std::string_view field, unsigned min, unsigned max) {
        unsigned value = 0;
        // Takes exactly `digits` digits, so the month in 2023-1-05 stops at the dash as an
        // unexpected character. The bounds are shown at the field's width, as in "month 13 is
        // outside 01-12".
        for (int i = 0; i < digits; ++i, ++m_pos) {
            if (!at_digit()) return unexpected(field);
            value = value * 10 + static_cast<unsigned>(m_text[m_pos] - '0');
        }
        if (value < min || value > max) {
            return make_error(fmt::format("invalid date-time: {} {:0{}} is outside {:0{}}-{:0{}}",
                                          field, value, digits, min, digits, max, digits),
                              fmt::format("OutOfRange({}, {})", debug_quote(field), value));
        }
        return value;
    }

    Result<std::int32_t> offset() {
        if (at('Z') || at('z')) {
            ++m_pos;
            return 0;
        }
        if (!at('+') && !at('-')) return unexpected("offset (\"Z\", \"+HH:MM\" or \"-HH:MM\")");
        const int sign = at('-') ? -1 : 1;
        ++m_pos;
        TC_ASSIGN_OR_RETURN(const unsigned hours, number(2, "offset hour", 0, 23));
        TC_TRY(expect(":", "offset minute"));
        TC_ASSIGN_OR_RETURN(const unsigned minutes, number(2, "offset minute", 0, 59));
        return sign * static_cast<std::int32_t>(hours * 60 + minutes);
    }

    // A leap second is inserted after 23:59:59 UTC, and only at the end of a month.
    static Status check_leap_second(std::int64_t unix_seconds_before) {
        // floor_div finds the UTC day even before 1970. 2017-01-01T00:59:60+01:00 reaches this
        // point as 23:59:59 on 2016-12-31, which is second 86399 of a month's last day, so it is
        // accepted.
        const std::int64_t days = floor_div(unix_seconds_before, kSecondsPerDay);
        const CivilDate date = civil_from_days(days);
        if (unix_seconds_before - days * kSecondsPerDay == kSecondsPerDay - 1 &&
            date.day == days_in_month(date.year, date.month)) {
            return ok_status();
        }
        return make_error(
            "invalid date-time: second 60 is a leap second, which only exists as 23:59:60 UTC "
            "on the last day of a month",
            "InvalidLeapSecond");
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

}  // namespace

Result<DateTime> parse_rfc3339(std::string_view text) { return Parser(text).parse(); }

std::string format_rfc3339(const DateTime& time) {
    // Split before adding the offset so that no sum can overflow.
    std::int64_t days = floor_div(time.unix_seconds, kSecondsPerDay);
    std::int64_t seconds =
        time.unix_seconds - days * kSecondsPerDay + std::int64_t{time.offset_minutes} * 60;
    // The time of day (0 to 86399) plus an offset of at most 23:59 either way stays within one day
    // of range, so a single carry suffices. For unix_seconds -1 at +60 minutes, day -1 holds 89999
    // seconds, the carry is 1, and the result is 1970-01-01T00:59:59+01:00.
    const std::int64_t carry = floor_div(seconds, kSecondsPerDay);
    days += carry;
    seconds -= carry * kSecondsPerDay;
    const CivilDate date = civil_from_days(days);
    std::string out =
        fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", date.year, date.month, date.day,
                    seconds / 3600, seconds / 60 % 60, seconds % 60 + (time.leap_second ? 1 : 0));
    if (time.nanoseconds != 0) {
        std::string fraction = fmt::format("{:09}", time.nanoseconds);
        // Trailing zeros are dropped, so 500,000,000 prints as .5; the nanoseconds are nonzero
        // here, so at least one digit remains.
        fraction.erase(fraction.find_last_not_of('0') + 1);
        out += '.';
        out += fraction;
    }
    // Any zero offset, -00:00 included, is written as Z.
    if (time.offset_minutes == 0) {
        out += 'Z';
    } else {
        const std::int64_t offset = time.offset_minutes;
        const std::int64_t magnitude = offset < 0 ? -offset : offset;
        out += fmt::format("{}{:02}:{:02}", time.offset_minutes < 0 ? '-' : '+', magnitude / 60,
                           magnitude % 60);
    }
    return out;
}

}  // namespace tc
