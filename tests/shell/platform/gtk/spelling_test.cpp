// The choice of spelling languages, made by WebKitGTK's own checker against the test's
// dictionaries (tests/data/enchant) and the system's English one.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/platform/gtk/glib_ptr.h"
#include "shell/platform/gtk/gtk_spelling.h"

namespace tc::gtk {
namespace {

TEST(Spelling, OneInstalledDictionaryPerLanguageOfTheLocaleElseEnglish) {
    // Read by enchant when WebKit's checker first starts, below in this process. Enchant also
    // writes its personal word lists there: a copy, not the repository's folder.
    const std::filesystem::path config =
        std::filesystem::temp_directory_path() / ("tc-spelling-" + std::to_string(::getpid()));
    std::filesystem::remove_all(config);
    std::filesystem::create_directories(config);
    std::filesystem::copy(TC_TEST_DATA_DIR "/enchant/hunspell", config / "hunspell");
    ::setenv("ENCHANT_CONFIG_DIR", config.c_str(), 1);
    gtk_init(nullptr, nullptr);
    GObjectPtr<WebKitWebContext> context(webkit_web_context_new());
    static const struct {
        std::vector<const char*> names;  // as g_get_language_names gives them
        std::vector<std::string> chosen;
    } cases[] = {
        {{"eo_XX.UTF-8", "eo_XX", "eo.UTF-8", "eo", "C.UTF-8", "C"}, {"eo_XX"}},
        // A language without a dictionary gives way to the next one.
        {{"xx_YY.UTF-8", "xx_YY", "xx", "eo_XX", "eo", "C"}, {"eo_XX"}},
        // Each language once, in the user's order.
        {{"la_LA", "la", "eo_XX", "eo", "en_US", "en", "C"}, {"la_LA", "eo_XX", "en_US"}},
        // LANGUAGE=la: the bare language finds its usual country's dictionary.
        {{"la", "C"}, {"la_LA"}},
        // None at all, or none with a dictionary: English (hunspell-en-us).
        {{"C.UTF-8", "C"}, {"en_US"}},
        {{"xx_YY", "xx", "C"}, {"en_US"}},
    };
    for (const auto& c : cases) {
        std::vector<const char*> names = c.names;
        names.push_back(nullptr);
        EXPECT_EQ(set_spelling_languages(context.get(), names.data()), c.chosen) << c.names[0];
        std::vector<std::string> set;
        const gchar* const* now = webkit_web_context_get_spell_checking_languages(context.get());
        for (; now && *now; ++now) set.emplace_back(*now);
        EXPECT_EQ(set, c.chosen) << c.names[0];
    }
    std::filesystem::remove_all(config);
}

}  // namespace
}  // namespace tc::gtk
