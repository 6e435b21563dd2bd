// Decoding of one page call as it reaches the command bridge, from either transport:
// the custom-scheme POST (transport 1) or the posted script message (transport 2).
// Everything here is untrusted page input; nothing decoded here decides the origin.
// Decoding runs in two steps: the call's envelope (command, callbacks, invoke key) first,
// its arguments only after the bridge has checked the key. Both steps refuse input over
// the size and nesting bounds of shell/loop/ipc.h before parsing anything.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "shell/loop/ipc.h"
#include "support/json_document.h"
#include "support/json_value.h"
#include "support/result.h"

namespace tc {

inline constexpr std::string_view kHeaderCallback = "Shell-Callback";
inline constexpr std::string_view kHeaderError = "Shell-Error";
inline constexpr std::string_view kHeaderInvokeKey = "Shell-Invoke-Key";
inline constexpr std::string_view kHeaderResponse = kResultHeaderName;
inline constexpr std::string_view kHeaderChannelId = "Shell-Channel-Id";
inline constexpr std::string_view kContentTypeJson = "application/json";
inline constexpr std::string_view kContentTypeBytes = "application/octet-stream";

// A header value that is a whole decimal number fitting 32 bits (no sign, no blanks).
std::optional<std::uint32_t> parse_header_u32(std::string_view text);

// The page-side callback ids that an answer over transport 2 runs.
using CallbackId = std::uint32_t;

// A call's arguments as they arrived, decoded only once the call's invoke key matched.
struct EncodedArguments {
    enum class Form { Json, Bytes, Base64Bytes };
    Form form = Form::Json;
    // JSON text (empty: no arguments, an empty object), raw bytes, or base64 of raw bytes.
    std::string data;
    // A message's payload is read where its checked envelope holds it, without a copy:
    // `data` stays empty and `in_envelope` views into `envelope`, which lives with it.
    std::optional<JsonDocument> envelope;
    std::string_view in_envelope;

    std::string_view text() const { return envelope ? in_envelope : std::string_view(data); }
};

struct InvokeRequest {
    // The command key exactly as the page sent it, e.g. "plugin:window|title".
    std::string cmd;
    std::optional<CallbackId> callback;
    std::optional<CallbackId> error;
    std::string invoke_key;
    EncodedArguments arguments;
    // Every header of the call (the page's own included), in its order.
    HeaderList headers;
};

// Transport 1, in two steps, so that a call is checked before its body is read: first the
// envelope from the method, the address ("ipc://localhost/<percent-encoded key>") and the
// headers; then the body, which joins the envelope's arguments.
Result<InvokeRequest> decode_scheme_envelope(std::string_view method, std::string_view uri,
                                             HeaderList headers);
Status attach_scheme_body(InvokeRequest& request, std::string body);

// Both steps at once.
Result<InvokeRequest> decode_scheme_request(std::string_view method, std::string_view uri,
                                            HeaderList headers, std::string body);

// Transport 2: one JSON text {cmd, callback, error, invokeKey, options: {headers},
// payload}; `payload` is the arguments' JSON text, or with "rawPayload": true the base64 of
// raw bytes.
Result<InvokeRequest> decode_script_message(std::string_view message);

// A call's decoded arguments: JSON, checked and built member by member as read, or raw bytes.
using CallArguments = std::variant<JsonDocument, std::vector<std::uint8_t>>;

// The second step: the arguments of a call whose invoke key matched.
Result<CallArguments> decode_arguments(EncodedArguments arguments);

}  // namespace tc
