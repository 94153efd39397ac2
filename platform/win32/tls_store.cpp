// windows.h and wincrypt.h come before OpenSSL's headers, which take back
// the names wincrypt.h defines as macros (X509_NAME and others).
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include "platform/tls_store.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "platform/error.h"

namespace peltools::platform {

// OpenSSL has no store of its own on Windows: the certificates of the
// system's "ROOT" store (the trusted root authorities that Windows itself
// and its update keep) are copied into the context's store.
bool loadSystemTrust(SSL_CTX* ctx, std::string& reason) {
  HCERTSTORE store = ::CertOpenSystemStoreW(0, L"ROOT");
  if (store == nullptr) {
    reason = errorMessage(lastErrorCode());
    return false;
  }
  X509_STORE* trusted = SSL_CTX_get_cert_store(ctx);
  PCCERT_CONTEXT entry = nullptr;
  while ((entry = ::CertEnumCertificatesInStore(store, entry)) != nullptr) {
    if ((entry->dwCertEncodingType & X509_ASN_ENCODING) == 0) continue;
    const unsigned char* der = entry->pbCertEncoded;
    X509* certificate = d2i_X509(nullptr, &der, static_cast<long>(entry->cbCertEncoded));
    // A certificate OpenSSL cannot read is left out; the others still count.
    if (certificate == nullptr) continue;
    X509_STORE_add_cert(trusted, certificate);
    X509_free(certificate);
  }
  ::CertCloseStore(store, 0);
  ERR_clear_error();
  return true;
}

}  // namespace peltools::platform
