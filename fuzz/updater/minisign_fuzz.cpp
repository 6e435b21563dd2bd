// Feeds arbitrary bytes to the minisign key and signature readers, both as file text and
// as the base64 form that settings and manifests carry, and checks what parses.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto key = tc::parse_minisign_public_key(text);
    (void)tc::decode_minisign_public_key(text);
    auto signature = tc::parse_minisign_signature(text);
    (void)tc::decode_minisign_signature(text);
    if (signature.ok()) {
        tc::MinisignPublicKey some_key = key.ok() ? *key : tc::MinisignPublicKey{};
        some_key.keyId = signature->keyId;
        std::array<std::uint8_t, tc::kBlake2b512Size> hash{};
        std::string versions[] = {"1.2.3"};
        (void)tc::check_signature_envelope(some_key, *signature, versions);
        (void)tc::verify_prehashed(some_key, *signature, hash);
        (void)tc::verify_whole(some_key, *signature, {data, size});
    }
    return 0;
}
