// Spelling in a hosted page's text field, end to end: the real program under a private Xvfb with
// real WebKitGTK and the system's English dictionary (the locale here names no language), a
// click into the field and a right click on a word through the X server, and the web view's
// context menu read back through the test build's menu trace.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "tests/gui/loopback_server.h"
#include "tests/gui/program_fixture.h"
#include "tests/gui/x11_probe.h"

namespace tc::testing {
namespace {

constexpr int kPatienceMs = 60000;

// One word in a text area as large as the window, in type large enough that a click on the
// window's middle row, near its left edge, falls on the word.
std::string text_area_page(const std::string& word) {
    return R"(<!DOCTYPE html><style>
html, body { margin: 0; height: 100%; }
textarea { box-sizing: border-box; width: 100%; height: 100%; margin: 0; border: 0;
  padding: 0 0 0 20px; font: 100px/100vh monospace; resize: none; overflow: hidden; }
</style><textarea spellcheck="true">)" +
           word + R"(</textarea><script>
addEventListener('load', () => fetch('/report', {method: 'POST', body: 'ready'}));
</script>)";
}

class SpellingGuiTest : public ProgramFixture<> {
protected:
    SpellingGuiTest() : ProgramFixture("tc-spelling") {}
};

TEST_F(SpellingGuiTest, AMisspeltWordGetsSuggestionsAtTheTopOfTheMenuAndACorrectOneNone) {
    static const struct {
        const char* word;
        const char* menu_starts_with;
        bool suggestions;
    } cases[] = {
        {"invioce", "guess:invoice, ", true},
        // The text field's own menu, with nothing about spelling in it.
        {"invoice", "Cut, Copy, Paste, ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        LoopbackServer server;
        server.serve("/page.html", HttpReply{200, "text/html", {}, text_area_page(c.word)});
        ChildEnvironment environment = private_environment();
        environment.insert(environment.end(),
                           {{"TALLOWCREST_TEST_DISTRIBUTION_URL", server.origin() + "/page.html"},
                            {"TALLOWCREST_TEST_TRACE_MENUS", "1"}});
        m_program = std::make_unique<ChildProcess>(
            std::vector<std::string>{TC_PROGRAM},
            ChildOptions{.environment = std::move(environment), .merge_output = true});
        ASSERT_TRUE(server.wait_for_reports(1, kPatienceMs)) << m_program->output();
        X11Probe x11(m_display);
        ASSERT_TRUE(x11.connected());
        auto window = x11.wait_for_window("TallowCrest", kPatienceMs);
        ASSERT_TRUE(window);
        // The checker comes on when a text field first takes the focus, as the user's click
        // gives it, not before: its dictionaries cost memory that a page without one need not
        // pay.
        EXPECT_EQ(m_program->output().find("spell checking on"), std::string::npos);
        x11.slow_click(window->id, 120, window->height / 2, 50);
        ASSERT_TRUE(wait_until(
            [&] {
                return m_program->output().find("spell checking on main: en_") != std::string::npos;
            },
            kPatienceMs))
            << m_program->output();
        x11.slow_click(window->id, 120, window->height / 2, 50, /*button=*/3);

        const std::string marker = "web view context menu main: ";
        ASSERT_TRUE(wait_until(
            [&] { return m_program->output().find(marker) != std::string::npos; }, kPatienceMs))
            << m_program->output();
        const std::string log = m_program->output();
        const auto start = log.find(marker);
        const std::string menu = log.substr(start, log.find('\n', start) - start);
        EXPECT_EQ(menu.rfind(marker + c.menu_starts_with, 0), 0u) << menu;
        EXPECT_EQ(menu.find("guess:") != std::string::npos, c.suggestions) << menu;
        kill(m_program->pid(), SIGTERM);
        EXPECT_EQ(m_program->wait(kPatienceMs), 0);
    }
}

}  // namespace
}  // namespace tc::testing
