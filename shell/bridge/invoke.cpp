/*
 * Implements the one-shot call resolver and the helpers for command keys and not-found texts.
 * Every copy of an InvokeResolver shares one Shared record, whose atomic flag lets only the first
 * resolve, reject or dismiss take effect. When the last copy goes, the record's destructor rejects
 * a call that no copy answered.
 */
#include "shell/bridge/invoke.h"

#include <fmt/format.h>

#include <atomic>

namespace tc {

struct InvokeResolver::Shared {
    AnswerFn answer;
    std::atomic<bool> answered{false};

    // Runs when the last copy of the resolver goes. A call that was never resolved, rejected or
    // dismissed is rejected here with a fixed text, so the page is never left waiting.
    ~Shared() {
        if (!answered.exchange(true) && answer) {
            answer(false, JsonValue("the command ended without an answer"));
        }
    }
};

InvokeResolver::InvokeResolver(AnswerFn answer) : m_shared(std::make_shared<Shared>()) {
    m_shared->answer = std::move(answer);
}

bool InvokeResolver::resolve(InvokeBody body) const {
    // exchange tests and sets the flag in one step, so when two threads answer at once, only one
    // call returns true and reaches the page.
    if (m_shared->answered.exchange(true)) return false;
    m_shared->answer(true, std::move(body));
    return true;
}

bool InvokeResolver::reject_value(JsonValue error) const {
    if (m_shared->answered.exchange(true)) return false;
    m_shared->answer(false, std::move(error));
    return true;
}

// Only sets the flag, so the destructor sends nothing later.
void InvokeResolver::dismiss() const { m_shared->answered.store(true); }

CommandKey split_command_key(std::string_view cmd) {
    // After the prefix, the text before the first bar is the group and the rest is the command. A
    // prefixed key without a bar gives a group and an empty command.
    if (!cmd.starts_with(kPluginPrefix)) return CommandKey{{}, std::string(cmd)};
    std::string_view rest = cmd.substr(kPluginPrefix.size());
    size_t bar = rest.find('|');
    if (bar == std::string_view::npos) return CommandKey{std::string(rest), {}};
    return CommandKey{std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1))};
}

const JsonDocument* json_arguments(const Invoke& invoke) {
    return std::get_if<JsonDocument>(&invoke.body);
}

std::string command_not_found_text(std::string_view cmd) {
    return fmt::format("Command {} not found", cmd);
}

std::string plugin_not_found_text(std::string_view plugin) {
    return fmt::format("plugin {} not found", plugin);
}

}  // namespace tc
