// The system's trusted certificates for the TLS layer (platform/tls.cpp).
// Each system keeps them its own way: a bundle and a hashed folder that
// OpenSSL reads itself on Linux, the certificate store of CryptoAPI on
// Windows, of which OpenSSL knows nothing. Private to the platform layer.
#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <string>

namespace peltools::platform {

/// Adds the system's trusted root certificates to ctx. False when the store
/// cannot be read; reason then says why, or stays empty when OpenSSL's error
/// queue holds the cause.
[[nodiscard]] bool loadSystemTrust(SSL_CTX* ctx, std::string& reason);

#if defined(_WIN32)
/// The part of loadSystemTrust that picks the roots, over stores the caller
/// opened (HCERTSTORE): the certificates of roots that Windows trusts for
/// server authentication (no usage recorded for them at all, or the server
/// authentication usage among those recorded in the store and in the
/// certificate), leaving out those in disallowed (may be null). The number
/// added.
std::size_t addServerRoots(SSL_CTX* ctx, void* roots, void* disallowed);
#endif

}  // namespace peltools::platform
