/*
 * Turns a page call's raw input into an InvokeRequest, for both transports. A custom-scheme
 * request is decoded in two steps: first the envelope, from the method, address and headers, then
 * the body is attached. A script message is one JSON envelope that carries its arguments as text.
 * The arguments stay encoded until decode_arguments, which the bridge runs only after a call
 * passes its checks, so the payload of a refused call is never parsed. The size and depth limits
 * are applied on every path that parses JSON.
 */
#include "shell/bridge/invoke_request.h"

#include <fmt/format.h>

#include <charconv>

#include "support/ascii.h"
#include "support/base64.h"
#include "support/url.h"

namespace tc {

namespace {

Result<std::string> command_from_uri(std::string_view uri) {
    size_t scheme_end = uri.find("://");
    if (scheme_end == std::string_view::npos) return make_error("invalid request address");
    std::string_view rest = uri.substr(scheme_end + 3);
    size_t path_start = rest.find('/');
    if (path_start == std::string_view::npos)
        return make_error("missing command in request address");
    std::string_view path = rest.substr(path_start + 1);
    path = path.substr(0, path.find_first_of("?#"));
    if (path.empty()) return make_error("missing command in request address");
    return percent_decode(path);
}

Result<std::optional<CallbackId>> callback_from_text(const std::string* text,
                                                     std::string_view what) {
    // A missing header means no callback. A header that is present but is not a plain u32 fails
    // the whole request.
    if (text == nullptr) return std::optional<CallbackId>{};
    std::optional<CallbackId> id = parse_header_u32(*text);
    if (!id) return make_error("invalid " + std::string(what) + " header");
    return id;
}

Result<std::optional<CallbackId>> callback_from_json(const JsonValue* value, const char* key) {
    // A null value counts as absent. Negative numbers, fractions, strings and values above
    // UINT32_MAX are errors.
    if (value == nullptr || value->is_null()) return std::optional<CallbackId>{};
    if (!value->is_number_unsigned() || value->get<std::uint64_t>() > UINT32_MAX) {
        return make_error(std::string("invalid `") + key + "` in message");
    }
    return std::optional<CallbackId>{value->get<CallbackId>()};
}

// The media type without parameters ("application/json; charset=utf-8" -> "application/json").
std::string_view media_type(std::string_view content_type) {
    content_type = content_type.substr(0, content_type.find(';'));
    // Only trailing spaces and tabs are stripped, so "application/json ; q" gives
    // "application/json".
    while (!content_type.empty() && (content_type.back() == ' ' || content_type.back() == '\t')) {
        content_type.remove_suffix(1);
    }
    return content_type;
}

// Size first, then the whole text with its depth.
Result<JsonDocument> parse_call_json(std::string_view text, std::string_view not_json) {
    // The size is checked before parsing, so an oversized text is never parsed.
    if (text.size() > kMaxRequestBytes) {
        return make_error(fmt::format("the call is larger than {} bytes", kMaxRequestBytes));
    }
    auto parsed = JsonDocument::parse(text, kMaxJsonDepth);
    if (auto* document = std::get_if<JsonDocument>(&parsed)) return std::move(*document);
    // Too deep a nesting gets its own message. Every other refusal gets the caller's text.
    if (std::get<JsonDocument::Refusal>(parsed) == JsonDocument::Refusal::TooDeep) {
        return make_error(fmt::format("the call is nested deeper than {} levels", kMaxJsonDepth));
    }
    return make_error(std::string(not_json));
}

}  // namespace

std::optional<std::uint32_t> parse_header_u32(std::string_view text) {
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits. "", "+1", " 1", "12a" and "4294967296" (overflow) all give
    // nullopt.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

Result<InvokeRequest> decode_scheme_envelope(std::string_view method, std::string_view uri,
                                             HeaderList headers) {
    if (method != "POST") return make_error("only POST requests are served");
    InvokeRequest request;
    TC_ASSIGN_OR_RETURN(request.cmd, command_from_uri(uri));
    TC_ASSIGN_OR_RETURN(request.callback,
                        callback_from_text(find_header(headers, kHeaderCallback), kHeaderCallback));
    TC_ASSIGN_OR_RETURN(request.error,
                        callback_from_text(find_header(headers, kHeaderError), kHeaderError));
    // A missing key leaves the field untouched. Judging the key is left to the bridge.
    if (const std::string* key = find_header(headers, kHeaderInvokeKey)) request.invoke_key = *key;
    // All headers are kept; attach_scheme_body reads Content-Type from them later.
    request.headers = std::move(headers);
    return request;
}

// Kept apart from the envelope so that a transport can attach the body only after the key and
// permission checks.
Status attach_scheme_body(InvokeRequest& request, std::string body) {
    if (body.size() > kMaxRequestBytes) {
        return make_error(fmt::format("the call is larger than {} bytes", kMaxRequestBytes));
    }
    const std::string* content_type = find_header(request.headers, "Content-Type");
    std::string_view type = content_type ? media_type(*content_type) : std::string_view{};
    // The bytes type selects the byte form, and the JSON type keeps the form as decoded. A missing
    // type is accepted only with an empty body: "" passes, while "{}" without a Content-Type
    // fails.
    if (equal_ignoring_ascii_case(type, kContentTypeBytes)) {
        request.arguments.form = EncodedArguments::Form::Bytes;
    } else if (!equal_ignoring_ascii_case(type, kContentTypeJson) &&
               !(type.empty() && body.empty())) {
        return make_error("unsupported Content-Type of the request body");
    }
    request.arguments.data = std::move(body);
    return ok_status();
}

Result<InvokeRequest> decode_scheme_request(std::string_view method, std::string_view uri,
                                            HeaderList headers, std::string body) {
    TC_ASSIGN_OR_RETURN(InvokeRequest request,
                        decode_scheme_envelope(method, uri, std::move(headers)));
    TC_TRY(attach_scheme_body(request, std::move(body)));
    return request;
}

Result<InvokeRequest> decode_script_message(std::string_view message) {
    // The envelope is small and flat; the arguments travel inside it as text.
    constexpr std::string_view kNotObject = "the message is not a JSON object";
    // The envelope goes through the same size and depth limits. Text that is not JSON gets the
    // not-an-object message.
    TC_ASSIGN_OR_RETURN(JsonDocument envelope, parse_call_json(message, kNotObject));
    if (!envelope.is_object()) return make_error(std::string(kNotObject));
    InvokeRequest request;

    const JsonValue* cmd = envelope.member("cmd");
    if (cmd == nullptr || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
        return make_error("missing `cmd` in message");
    }
    request.cmd = cmd->get<std::string>();
    TC_ASSIGN_OR_RETURN(request.callback,
                        callback_from_json(envelope.member("callback"), "callback"));
    TC_ASSIGN_OR_RETURN(request.error, callback_from_json(envelope.member("error"), "error"));
    // A non-string invokeKey is ignored, just like a missing one.
    if (const JsonValue* key = envelope.member("invokeKey"); key != nullptr && key->is_string()) {
        request.invoke_key = key->get<std::string>();
    }

    const JsonValue* raw = envelope.member("rawPayload");
    // Only a literal true selects base64 bytes; any other value keeps the default form.
    if (raw != nullptr && raw->is_boolean() && raw->get<bool>()) {
        request.arguments.form = EncodedArguments::Form::Base64Bytes;
    }
    if (const JsonValue* options = envelope.member("options");
        options != nullptr && options->is_object()) {
        if (auto headers = options->find("headers");
            headers != options->end() && headers->is_object()) {
            // Headers whose values are not strings are skipped. Options or headers that are not
            // objects are ignored.
            for (const auto& [name, value] : headers->items()) {
                if (value.is_string()) request.headers.emplace_back(name, value.get<std::string>());
            }
        }
    }
    // Read in place: the payload is most of a large message.
    if (std::optional<std::string_view> payload = envelope.string_member("payload")) {
        // The view points into the envelope's payload string. The envelope is stored alongside it
        // with the arguments.
        request.arguments.in_envelope = *payload;
        request.arguments.envelope = std::move(envelope);
    } else if (envelope.member("payload") != nullptr) {
        return make_error("invalid `payload` in message");
    }
    return request;
}

Result<CallArguments> decode_arguments(EncodedArguments arguments) {
    switch (arguments.form) {
    case EncodedArguments::Form::Bytes:
        return CallArguments(
            std::vector<std::uint8_t>(arguments.data.begin(), arguments.data.end()));
    case EncodedArguments::Form::Base64Bytes: {
        // An empty text gives an empty byte vector rather than a base64 error.
        if (arguments.text().empty()) return CallArguments(std::vector<std::uint8_t>{});
        auto bytes = base64_decode(arguments.text());
        if (!bytes.ok()) return make_error("invalid byte payload in message");
        return CallArguments(std::move(bytes).value());
    }
    case EncodedArguments::Form::Json:
        break;
    }
    // A JSON call without arguments text gets {}, so commands always see an object.
    if (arguments.text().empty()) return CallArguments(JsonDocument(JsonValue::object()));
    TC_ASSIGN_OR_RETURN(
        JsonDocument document,
        parse_call_json(arguments.text(), "the call's arguments are not valid JSON"));
    return CallArguments(std::move(document));
}

}  // namespace tc
