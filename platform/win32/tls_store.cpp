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

#include <cstring>
#include <vector>

#include "platform/error.h"

namespace peltools::platform {

namespace {

// Whether Windows trusts certificate for server authentication: the usages
// recorded for it in the store (which Windows Update and the administrator
// set) together with those of its own extension. No usage recorded at all
// means every usage; an empty record, none.
bool trustedForServers(PCCERT_CONTEXT certificate) {
  DWORD size = 0;
  if (::CertGetEnhancedKeyUsage(certificate, 0, nullptr, &size) == 0 || size == 0) return false;
  std::vector<BYTE> buffer(size);
  auto* usage = reinterpret_cast<CERT_ENHKEY_USAGE*>(buffer.data());
  ::SetLastError(0);
  if (::CertGetEnhancedKeyUsage(certificate, 0, usage, &size) == 0) return false;
  if (usage->cUsageIdentifier == 0)
    return ::GetLastError() == static_cast<DWORD>(CRYPT_E_NOT_FOUND);
  for (DWORD i = 0; i < usage->cUsageIdentifier; ++i) {
    if (std::strcmp(usage->rgpszUsageIdentifier[i], szOID_PKIX_KP_SERVER_AUTH) == 0) return true;
  }
  return false;
}

bool isDisallowed(HCERTSTORE disallowed, PCCERT_CONTEXT certificate) {
  if (disallowed == nullptr) return false;
  PCCERT_CONTEXT found =
      ::CertFindCertificateInStore(disallowed, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                   CERT_FIND_EXISTING, certificate, nullptr);
  if (found == nullptr) return false;
  ::CertFreeCertificateContext(found);
  return true;
}

}  // namespace

std::size_t addServerRoots(SSL_CTX* ctx, void* roots, void* disallowed) {
  X509_STORE* trusted = SSL_CTX_get_cert_store(ctx);
  std::size_t added = 0;
  PCCERT_CONTEXT entry = nullptr;
  while ((entry = ::CertEnumCertificatesInStore(static_cast<HCERTSTORE>(roots), entry)) !=
         nullptr) {
    if ((entry->dwCertEncodingType & X509_ASN_ENCODING) == 0) continue;
    // A root that Windows keeps for other purposes (code signing, mail) or
    // has withdrawn vouches for no server here either.
    if (!trustedForServers(entry) || isDisallowed(static_cast<HCERTSTORE>(disallowed), entry))
      continue;
    const unsigned char* der = entry->pbCertEncoded;
    X509* certificate = d2i_X509(nullptr, &der, static_cast<long>(entry->cbCertEncoded));
    // A certificate OpenSSL cannot read is left out; the others still count.
    if (certificate == nullptr) continue;
    if (X509_STORE_add_cert(trusted, certificate) == 1) ++added;
    X509_free(certificate);
  }
  ERR_clear_error();
  return added;
}

// OpenSSL has no store of its own on Windows: the certificates of the
// system's "ROOT" store (the trusted root authorities that Windows itself
// and its update keep) that serve for server authentication are copied into
// the context's store.
bool loadSystemTrust(SSL_CTX* ctx, std::string& reason) {
  HCERTSTORE store = ::CertOpenSystemStoreW(0, L"ROOT");
  if (store == nullptr) {
    reason = errorMessage(lastErrorCode());
    return false;
  }
  HCERTSTORE disallowed = ::CertOpenSystemStoreW(0, L"Disallowed");
  (void)addServerRoots(ctx, store, disallowed);
  if (disallowed != nullptr) ::CertCloseStore(disallowed, 0);
  ::CertCloseStore(store, 0);
  return true;
}

}  // namespace peltools::platform
