/*
 * Tests render_invoke_script, which fills a script template's placeholders with the
 * message-processing function, the OS name, the channel fetch command and the invoke key. It also
 * tests generate_invoke_key, which draws random Z85 keys. One overload takes an explicit template
 * and values; the other takes only a key and fills the built-in bridge template.
 */
#include "shell/bridge/invoke_script.h"

#include <gtest/gtest.h>

#include <set>

#include "support/z85.h"

namespace tc {
namespace {

TEST(InvokeScript, PlaceholdersAreReplacedInOrderTheLastThreeAsStringLiterals) {
    // The inserted function itself contains __TEMPLATE_os_name__, which must end up filled; the
    // invoke-key placeholder appears twice, and both copies get the escaped quote.
    auto rendered = render_invoke_script(
        "a=__RAW_process_ipc_message_fn__;b=__TEMPLATE_os_name__;"
        "c=__TEMPLATE_fetch_channel_data_command__;d=__TEMPLATE_invoke_key__;e=__TEMPLATE_invoke_"
        "key__",
        {.process_ipc_message_function = "function (m) { return __TEMPLATE_os_name__ }",
         .os_name = "linux",
         .fetch_channel_data_command = "plugin:__SHELL_CHANNEL__|fetch",
         .invoke_key = "k\"ey"});
    ASSERT_TRUE(rendered.ok()) << rendered.error().message;
    // The first value goes in unchanged and before the later placeholders are replaced.
    EXPECT_EQ(*rendered,
              "a=function (m) { return \"linux\" };b=\"linux\";"
              "c=\"plugin:__SHELL_CHANNEL__|fetch\";d=\"k\\\"ey\";e=\"k\\\"ey\"");
}

TEST(InvokeScript, MissingPlaceholderIsAnError) {
    // The fetch-command and key placeholders are absent here, and the error names the first one
    // missing in order, the fetch command.
    auto rendered = render_invoke_script("__RAW_process_ipc_message_fn__ __TEMPLATE_os_name__", {});
    ASSERT_FALSE(rendered.ok());
    EXPECT_EQ(rendered.error().debug(),
              "MissingPlaceholder(\"__TEMPLATE_fetch_channel_data_command__\")");
}

TEST(InvokeScript, TheBridgeTemplateCarriesTheKey) {
    std::string key = generate_invoke_key();
    auto script = render_invoke_script(key);
    ASSERT_TRUE(script.ok()) << script.error().message;
    EXPECT_NE(script->find("\"" + key + "\""), std::string::npos);
    EXPECT_NE(script->find("\"linux\""), std::string::npos);
    EXPECT_NE(script->find("\"plugin:__SHELL_CHANNEL__|fetch\""), std::string::npos);
    // No placeholder of either kind may be left in the built-in template once the key is rendered
    // in.
    EXPECT_EQ(script->find("__TEMPLATE_"), std::string::npos);
    EXPECT_EQ(script->find("__RAW_"), std::string::npos);
}

// Sixty-four keys must all differ and use only Z85 characters; a repeat would show keys are not
// drawn afresh.
TEST(InvokeKey, TwentyZ85CharactersDrawnAfreshEachTime) {
    std::set<std::string> keys;
    for (int i = 0; i < 64; ++i) {
        std::string key = generate_invoke_key();
        ASSERT_EQ(key.size(), 20u);
        EXPECT_EQ(key.find_first_not_of(kZ85Alphabet), std::string::npos) << key;
        keys.insert(key);
    }
    EXPECT_EQ(keys.size(), 64u);
}

}  // namespace
}  // namespace tc
