// The error page's document and its retry waits, without a web view.
#include <gtest/gtest.h>

#include <string>

#include "shell/platform/gtk/gtk_error_page.h"

namespace tc::gtk {
namespace {

// The failed address and the reason must appear only as escaped text. In the Try again link's
// href, `&`, `"`, `<` and `>` become entities, and the raw tags must be absent everywhere.
TEST(ErrorPageHtml, TheFailedAddressAndTheReasonStayText) {
    LoadFailure failure{
        "http://app.example/?a=1&b=\"><script>alert(1)</script>", LoadFailure::Kind::Unreachable,
        "Error resolving “<img src=x onerror=alert(1)>”: Name or service not known"};
    const std::string html = error_page_html(failure);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_NE(html.find("<a class=\"button\" href=\"http://app.example/?a=1&amp;b=&quot;&gt;"
                        "&lt;script&gt;alert(1)&lt;/script&gt;\">Try again</a>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("Error resolving “&lt;img src=x onerror=alert(1)&gt;”"), std::string::npos);
}

// The wait starts at 3 seconds and doubles with each attempt: attempt 4 gives 3 × 16 = 48. At
// attempt 5 the doubling would reach 96, so the wait is held at 60, and even a huge attempt count
// still gives 60.
TEST(ErrorPageRetries, WaitLongerEachTimeUpToAMinute) {
    static const struct {
        unsigned attempt;
        long seconds;
    } cases[] = {{0, 3}, {1, 6}, {2, 12}, {4, 48}, {5, 60}, {6, 60}, {40, 60}, {4000000000u, 60}};
    for (const auto& c : cases) EXPECT_EQ(retry_delay(c.attempt).count(), c.seconds) << c.attempt;
}

}  // namespace
}  // namespace tc::gtk
