#include "shell/groups/command_table.h"

#include <fmt/format.h>

namespace tc {

CommandGroup::Dispatcher table_dispatcher(std::span<const CommandEntry> table) {
    return [table](CommandGroup& group, Invoke& invoke) {
        for (const CommandEntry& entry : table) {
            if (entry.name != invoke.command) continue;
            if (entry.body) {
                entry.body(group, invoke);
            } else {
                invoke.resolver.reject(not_available_text(invoke.cmd));
            }
            return true;
        }
        return false;
    };
}

std::string not_available_text(std::string_view cmd) {
    return fmt::format("Command {} is not available yet", cmd);
}

namespace {

Result<const JsonValue*> member(const Invoke& invoke, const char* name) {
    const JsonValue* args = json_arguments(invoke);
    if (args == nullptr || !args->is_object()) {
        return make_error(fmt::format("invalid args for command {}: expected a JSON object", invoke.command));
    }
    auto it = args->find(name);
    if (it == args->end()) {
        return make_error(fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}",
                                      name, invoke.command, invoke.command, name));
    }
    return &*it;
}

}  // namespace

Result<std::string> string_argument(const Invoke& invoke, const char* name) {
    TC_ASSIGN_OR_RETURN(const JsonValue* value, member(invoke, name));
    if (!value->is_string()) {
        return make_error(fmt::format("invalid args `{}` for command `{}`: {}", name, invoke.command,
                                      json_invalid_type_message(*value, "a string")));
    }
    return value->get<std::string>();
}

Result<std::uint32_t> u32_argument(const Invoke& invoke, const char* name) {
    TC_ASSIGN_OR_RETURN(const JsonValue* value, member(invoke, name));
    if (!value->is_number_unsigned() || value->get<std::uint64_t>() > UINT32_MAX) {
        return make_error(fmt::format("invalid args `{}` for command `{}`: {}", name, invoke.command,
                                      json_invalid_type_message(*value, "u32")));
    }
    return value->get<std::uint32_t>();
}

}  // namespace tc
