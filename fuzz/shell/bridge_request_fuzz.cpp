// Feeds arbitrary page calls to the bridge's request decoding, both steps (the envelope,
// then the arguments). The whole input is tried as a transport 2 message and as the
// arguments text such a message carries (JSON and base64 forms); it is also split into the
// request address, a header block and the body of transport 1, which is decoded at once and
// in its two steps (headers first, the body after). The first line also stands for the
// document origin that comes with a transport 2 message, classified with the address.
// Decoding must answer a value or an error, within the size and nesting bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge/invoke_request.h"
#include "shell/bridge/page_origin.h"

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
    if (auto request = tc::decode_scheme_request("POST", uri, headers, std::string(rest));
        request.ok()) {
        (void)tc::decode_arguments(std::move(request->arguments));
    }
    if (auto envelope = tc::decode_scheme_envelope("POST", uri, std::move(headers));
        envelope.ok()) {
        if (tc::attach_scheme_body(*envelope, std::string(rest)).ok()) {
            (void)tc::decode_arguments(std::move(envelope->arguments));
        }
    }

    static const tc::Url hosted = tc::parse_url("http://127.0.0.1:8123/login").value();
    static const std::vector<std::string> local_texts = tc::local_origin_texts(&hosted);
    const std::string document_origin(uri);
    (void)tc::classify_committed_document("http://127.0.0.1:8123/x", document_origin, &hosted,
                                          local_texts);
    (void)tc::classify_committed_document(input, "http://127.0.0.1:8123", &hosted, local_texts);
    return 0;
}
