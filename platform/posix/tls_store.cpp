// The Linux side of tls_store.h: OpenSSL reads the system's trusted
// certificates from its own default places.
#include "platform/tls_store.h"

#include <openssl/ssl.h>

namespace peltools::platform {

// OpenSSL's own default places (SSL_CERT_FILE and SSL_CERT_DIR override
// them), which Debian's ca-certificates fills.
bool loadSystemTrust(SSL_CTX* ctx, std::string&) {
  return SSL_CTX_set_default_verify_paths(ctx) == 1;
}

}  // namespace peltools::platform
