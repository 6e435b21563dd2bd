// The values that the build fixes for the product: the hosted application's addresses and
// the update service's endpoint and public key (CMake cache variables, product defaults).
// Read by generated_context only.
#pragma once

#include <string_view>

namespace tc {

extern const std::string_view kDevelopmentUrl;
extern const std::string_view kDistributionUrl;
extern const std::string_view kUpdateEndpoint;
extern const std::string_view kUpdatePublicKey;

}  // namespace tc
