// The system's trusted certificates for the TLS layer (platform/tls.cpp).
// Each system keeps them its own way: a bundle and a hashed folder that
// OpenSSL reads itself on Linux, the certificate store of CryptoAPI on
// Windows, of which OpenSSL knows nothing. Private to the platform layer.
#pragma once

#include <openssl/types.h>

#include <string>

namespace peltools::platform {

/// Adds the system's trusted root certificates to ctx. False when the store
/// cannot be read; reason then says why, or stays empty when OpenSSL's error
/// queue holds the cause.
[[nodiscard]] bool loadSystemTrust(SSL_CTX* ctx, std::string& reason);

}  // namespace peltools::platform
