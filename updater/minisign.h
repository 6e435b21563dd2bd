// Readers for minisign public keys and signatures, and the checks that decide whether an
// update package is trusted. The key is compiled in; the signature comes from the update
// server (untrusted): both are parsed strictly and bounded, every fault is an error value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tc {

enum class SignatureAlgorithm {
    Ed,  // "Ed": Ed25519 over the whole file
    ED,  // "ED": Ed25519 over the file's BLAKE2b-512 hash (prehashed)
};

inline constexpr std::size_t kKeyIdSize = 8;
inline constexpr std::size_t kBlake2b512Size = 64;

struct MinisignPublicKey {
    std::array<std::uint8_t, kKeyIdSize> keyId{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    SignatureAlgorithm algorithm = SignatureAlgorithm::ED;
    std::array<std::uint8_t, kKeyIdSize> keyId{};
    std::array<std::uint8_t, 64> signature{};
    std::string trustedComment;  // the text after "trusted comment: "
    std::array<std::uint8_t, 64> globalSignature{};
};

// The public-key file's text (two lines) / its base64 form, as the settings hold it.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text);
Result<MinisignPublicKey> decode_minisign_public_key(std::string_view base64_text);

// The signature file's text (four lines) / its base64 form, as a manifest holds it.
Result<MinisignSignature> parse_minisign_signature(std::string_view file_text);
Result<MinisignSignature> decode_minisign_signature(std::string_view base64_text);

// Everything but the file itself: the key id matches and the global signature over the
// signature and its trusted comment verifies. `offered_versions` are the texts the offered
// version may be written as (the first is the one errors name); when given, every
// "version:<v>" word of the trusted comment must name one of them, and with
// `require_version` there must be such a word. Without offered versions the trusted comment
// is only authenticated.
Status check_signature_envelope(const MinisignPublicKey& key, const MinisignSignature& signature,
                                std::span<const std::string> offered_versions = {},
                                bool require_version = false);

// The file check. For "ED", `content_hash` is the BLAKE2b-512 of the file; for "Ed",
// `content` is the whole file.
Status verify_prehashed(const MinisignPublicKey& key, const MinisignSignature& signature,
                        std::span<const std::uint8_t, kBlake2b512Size> content_hash);
Status verify_whole(const MinisignPublicKey& key, const MinisignSignature& signature,
                    std::span<const std::uint8_t> content);

}  // namespace tc
