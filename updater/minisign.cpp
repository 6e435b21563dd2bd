/*
 * Parses minisign key and signature files into fixed-size byte arrays and verifies them with
 * libsodium's Ed25519. Parsing splits the text into an exact number of lines, checks the comment
 * prefixes, refuses NUL and CR inside comments, and base64-decodes the payload lines with length
 * checks. The decode_ variants first undo one outer layer of base64 and then parse in the same
 * way. check_signature_envelope authenticates the trusted comment and checks its version words,
 * while verify_prehashed and verify_whole check the package bytes, each of them accepting only its
 * own algorithm tag.
 */
#include "updater/minisign.h"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "support/base64.h"

namespace tc {
namespace {

// Real files are a few hundred bytes; minisign itself caps comments at 1 KiB.
constexpr std::size_t kMaxFileSize = 8 * 1024;
// These prefixes are matched case-sensitively, and the trailing space is part of the match.
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

Error key_error(std::string_view what) {
    return make_error(fmt::format("invalid update public key: {}", what));
}
Error signature_error(std::string_view what) {
    return make_error(fmt::format("invalid update signature: {}", what));
}

// Splits into lines at "\n" (a "\r" before it is dropped); a final line end is optional,
// but exactly `count` lines must be there.
bool split_lines(std::string_view text, std::size_t count, std::vector<std::string_view>& lines) {
    // Lines are appended and the vector is never cleared, so callers pass an empty one. An empty
    // line in the middle counts as a line, but a final "\n" adds no empty last line: "a\nb\n"
    // gives 2 lines, "a\n\nb" gives 3, and empty text gives 0.
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Only a single CR directly before the LF is dropped; a CR anywhere else stays in the
        // line, where comment_fault refuses it for comment lines.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines.size() == count;
}

// A comment line may hold any byte but the line ends (CR, LF) and NUL: minisign's own
// trusted comment separates its fields with tabs. Answers what is wrong, or nothing.
std::optional<std::string> comment_fault(std::string_view line, std::string_view prefix,
                                         std::string_view name, std::string_view ordinal) {
    // The prefix is checked first, so a wrong line is reported by its position before its content
    // is looked at.
    if (!line.starts_with(prefix))
        return fmt::format("the {} line must start with \"{}\"", ordinal, prefix);
    if (line.find('\0') != std::string_view::npos)
        return fmt::format("the {} holds a NUL byte", name);
    if (line.find('\r') != std::string_view::npos)
        return fmt::format("the {} holds a carriage return", name);
    return std::nullopt;
}

Result<std::string> decode_text(std::string_view base64_text, Error (*fail)(std::string_view)) {
    // The input is bounded before decoding. Base64 grows data by 4/3, so with 8192 the limit is
    // 8192*4/3+4 = 10926 characters. The parser then checks the decoded text against kMaxFileSize
    // again.
    if (base64_text.size() > kMaxFileSize * 4 / 3 + 4) return fail("too long");
    auto bytes = base64_decode(base64_text);
    if (!bytes.ok()) return fail(fmt::format("not base64 ({})", bytes.error().message));
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
    if (text.size() > kMaxFileSize) return key_error("too long");
    std::vector<std::string_view> lines;
    if (!split_lines(text, 2, lines)) return key_error("a minisign public key has two lines");
    if (auto fault = comment_fault(lines[0], kUntrusted, "untrusted comment", "first"))
        return key_error(*fault);
    auto bytes = base64_decode(lines[1]);
    if (!bytes.ok()) return key_error("the key line is not base64");
    // A decoded key is 2 algorithm bytes, 8 key-id bytes and 32 Ed25519 key bytes, 42 bytes in
    // all.
    if (bytes->size() != 2 + kKeyIdSize + 32) return key_error("the key line has the wrong length");
    // Keys accept only the "Ed" tag, whereas signatures also accept "ED".
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return key_error("unsupported key algorithm");
    MinisignPublicKey key;
    std::memcpy(key.keyId.data(), bytes->data() + 2, kKeyIdSize);
    std::memcpy(key.key.data(), bytes->data() + 2 + kKeyIdSize, key.key.size());
    return key;
}

Result<MinisignPublicKey> decode_minisign_public_key(std::string_view base64_text) {
    TC_ASSIGN_OR_RETURN(std::string text, decode_text(base64_text, key_error));
    return parse_minisign_public_key(text);
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
    if (text.size() > kMaxFileSize) return signature_error("too long");
    std::vector<std::string_view> lines;
    if (!split_lines(text, 4, lines)) return signature_error("a minisign signature has four lines");
    if (auto fault = comment_fault(lines[0], kUntrusted, "untrusted comment", "first"))
        return signature_error(*fault);
    auto bytes = base64_decode(lines[1]);
    if (!bytes.ok()) return signature_error("the signature line is not base64");
    // A decoded signature is 2 + 8 + 64 = 74 bytes: the algorithm tag, the key id and the Ed25519
    // signature.
    if (bytes->size() != 2 + kKeyIdSize + 64)
        return signature_error("the signature line has the wrong length");
    MinisignSignature signature;
    // The two-byte tag decides which check is used later: "Ed" goes with verify_whole and "ED"
    // with verify_prehashed, and each of them refuses the other tag.
    if ((*bytes)[0] == 'E' && (*bytes)[1] == 'd') {
        signature.algorithm = SignatureAlgorithm::Ed;
    } else if ((*bytes)[0] == 'E' && (*bytes)[1] == 'D') {
        signature.algorithm = SignatureAlgorithm::ED;
    } else {
        return signature_error("unsupported signature algorithm");
    }
    std::memcpy(signature.keyId.data(), bytes->data() + 2, kKeyIdSize);
    std::memcpy(signature.signature.data(), bytes->data() + 2 + kKeyIdSize, 64);
    if (auto fault = comment_fault(lines[2], kTrusted, "trusted comment", "third"))
        return signature_error(*fault);
    // The prefix is stripped, and the remaining text, tabs included, is exactly what the global
    // signature covers.
    signature.trustedComment = std::string(lines[2].substr(kTrusted.size()));
    auto global = base64_decode(lines[3]);
    // The global signature line is bare base64 of exactly 64 bytes, with no algorithm or key-id
    // header.
    if (!global.ok() || global->size() != 64)
        return signature_error("the global signature line is malformed");
    std::memcpy(signature.globalSignature.data(), global->data(), 64);
    return signature;
}

Result<MinisignSignature> decode_minisign_signature(std::string_view base64_text) {
    TC_ASSIGN_OR_RETURN(std::string text, decode_text(base64_text, signature_error));
    return parse_minisign_signature(text);
}

namespace {

// The values of the "version:<v>" words of a trusted comment; words are split at spaces
// and tabs.
std::vector<std::string_view> signed_versions(std::string_view comment) {
    // Example: "file:x\tversion:1.2.0" gives the one value "1.2.0". The prefix is case-sensitive,
    // so "Version:1" is not collected.
    constexpr std::string_view kToken = "version:";
    std::vector<std::string_view> versions;
    while (!comment.empty()) {
        std::size_t start = comment.find_first_not_of(" \t");
        if (start == std::string_view::npos) break;
        comment.remove_prefix(start);
        // find_first_of answers npos on the last word; min clamps that to the size, so substr and
        // remove_prefix take the rest of the text.
        std::size_t end = std::min(comment.find_first_of(" \t"), comment.size());
        if (std::string_view word = comment.substr(0, end); word.starts_with(kToken))
            versions.push_back(word.substr(kToken.size()));
        comment.remove_prefix(end);
    }
    return versions;
}

}  // namespace

Status check_signature_envelope(const MinisignPublicKey& key, const MinisignSignature& signature,
                                std::span<const std::string> offered_versions,
                                bool require_version) {
    // A negative answer means the library cannot be used, so nothing is verified.
    if (sodium_init() < 0) return make_error("the signature library could not be initialised");
    // A key-id mismatch is reported before any signature is checked.
    if (key.keyId != signature.keyId)
        return make_error(
            "the update was signed with a different key than the one this program trusts");
    // The global message is the 64 signature bytes followed directly by the trusted comment's
    // bytes. An edited comment, or a comment moved onto another signature, therefore fails the
    // check below.
    std::vector<std::uint8_t> global_message(signature.signature.begin(),
                                             signature.signature.end());
    global_message.insert(global_message.end(), signature.trustedComment.begin(),
                          signature.trustedComment.end());
    if (crypto_sign_verify_detached(signature.globalSignature.data(), global_message.data(),
                                    global_message.size(), key.key.data()) != 0)
        return make_error("the update signature's trusted comment does not verify");
    // Without offered versions, only the authentication above is done.
    if (offered_versions.empty()) return ok_status();
    // A signed version is binding whether or not one is required: an older package offered
    // under a newer number must not pass.
    const std::string& offered = offered_versions.front();
    std::vector<std::string_view> versions = signed_versions(signature.trustedComment);
    // A comment with no version words passes unless require_version is set. When words exist,
    // every one must match an offered text: with offered {"1.2.0", "v1.2.0"}, "version:v1.2.0"
    // passes, but a comment that also says "version:1.1.0" is refused.
    if (versions.empty() && require_version)
        return make_error(fmt::format(
            "the update signature is not for version {}: its trusted comment names no version",
            offered));
    for (std::string_view version : versions) {
        bool matches = std::find(offered_versions.begin(), offered_versions.end(), version) !=
                       offered_versions.end();
        if (!matches)
            return make_error(fmt::format(
                "the update signature is not for version {}: it was signed for version {}", offered,
                debug_quote(version)));
    }
    return ok_status();
}

Status verify_prehashed(const MinisignPublicKey& key, const MinisignSignature& signature,
                        std::span<const std::uint8_t, kBlake2b512Size> content_hash) {
    // The tag check keeps a plain signature from being checked against a hash; the span type fixes
    // content_hash at 64 bytes.
    if (signature.algorithm != SignatureAlgorithm::ED)
        return make_error("the update signature is not a prehashed signature");
    if (crypto_sign_verify_detached(signature.signature.data(), content_hash.data(),
                                    content_hash.size(), key.key.data()) != 0)
        return make_error("the update package's signature does not match its contents");
    return ok_status();
}

Status verify_whole(const MinisignPublicKey& key, const MinisignSignature& signature,
                    std::span<const std::uint8_t> content) {
    // Here the whole package is the signed message, so content must span all of its bytes in one
    // contiguous range.
    if (signature.algorithm != SignatureAlgorithm::Ed)
        return make_error("the update signature is not a plain signature");
    if (crypto_sign_verify_detached(signature.signature.data(), content.data(), content.size(),
                                    key.key.data()) != 0)
        return make_error("the update package's signature does not match its contents");
    return ok_status();
}

}  // namespace tc
