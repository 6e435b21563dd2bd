// Feeds arbitrary page calls to the bridge's request decoding, both steps (the envelope,
// then the arguments). The whole input is tried as a transport 2 message and as the
// arguments text such a message carries (JSON and base64 forms); it is also split into the
// request address, a header block and the body of transport 1. Decoding must answer a value
// or an error, within the size and nesting bounds.
#include "shell/bridge/invoke_request.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// Takes text up to the next '\n' (or the rest).
std::string_view take_line(std::string_view& rest) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (auto message = tc::decode_script_message(input); message.ok()) {
        (void)tc::decode_arguments(std::move(message->arguments));
    }
    for (auto form : {tc::EncodedArguments::Form::Json, tc::EncodedArguments::Form::Base64Bytes}) {
        tc::EncodedArguments arguments;
        arguments.form = form;
        arguments.data = std::string(input);
        (void)tc::decode_arguments(std::move(arguments));
    }

    std::string_view rest = input;
    std::string_view uri = take_line(rest);
    tc::HeaderList headers;
    // Header lines "name: value" until an empty line; the remainder is the body.
    while (!rest.empty()) {
        std::string_view line = take_line(rest);
        if (line.empty()) break;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view value = line.substr(colon + 1);
        if (!value.empty() && value[0] == ' ') value.remove_prefix(1);
        headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    if (auto request = tc::decode_scheme_request("POST", uri, headers, std::string(rest)); request.ok()) {
        (void)tc::decode_arguments(std::move(request->arguments));
    }
    return 0;
}
