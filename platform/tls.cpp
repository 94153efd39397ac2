// The TLS sessions of tls.h over OpenSSL: the shared context (trusted
// certificates from the settings or platform/tls_store, pinned keys, the last
// few sessions for data connections to resume), and the stream, which reaches
// the network only through a TlsTransport by way of a BIO of its own.
#include "platform/tls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "platform/error.h"
#include "platform/tls_store.h"

namespace peltools::platform {

class TlsContext {
 public:
  TlsContext(SSL_CTX* ctx, std::vector<std::string> pins, bool verifyPeer)
      : ctx_(ctx), pins_(std::move(pins)), verifyPeer_(verifyPeer) {}
  ~TlsContext() {
    for (SSL_SESSION* session : sessions_) SSL_SESSION_free(session);
    SSL_CTX_free(ctx_);
  }
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  SSL_CTX* ctx() const { return ctx_; }
  const std::vector<std::string>& pins() const { return pins_; }
  bool verifyPeer() const { return verifyPeer_; }

  // Takes the reference the caller holds. Only the newest few are kept.
  void keepSession(SSL_SESSION* session) {
    sessions_.push_back(session);
    if (sessions_.size() > kMaxSessions) {
      SSL_SESSION_free(sessions_.front());
      sessions_.erase(sessions_.begin());
    }
  }

  // Offers a session to a new data connection. A TLS 1.3 ticket is good
  // for one resumption at servers that keep their sessions (vsftpd and
  // ProFTPD both refuse a ticket the second time), so each data connection
  // takes a fresh one; the last one is offered again rather than none, for
  // servers that accept that. A TLS 1.2 session resumes any number of times.
  void offerSession(SSL* ssl) {
    if (sessions_.empty()) return;
    SSL_SESSION* newest = sessions_.back();
    SSL_set_session(ssl, newest);
    if (SSL_SESSION_get_protocol_version(newest) == TLS1_3_VERSION && sessions_.size() > 1) {
      sessions_.pop_back();
      SSL_SESSION_free(newest);  // the connection holds its own reference now
    }
  }

 private:
  static constexpr std::size_t kMaxSessions = 8;
  SSL_CTX* ctx_;
  std::vector<std::string> pins_;
  bool verifyPeer_;
  std::vector<SSL_SESSION*> sessions_;
};

struct TlsStream::Impl {
  std::shared_ptr<TlsContext> context;
  TlsTransport* transport = nullptr;
  // The transport reported the peer's close: OpenSSL asks through BIO_eof.
  bool peerClosed = false;
  SSL* ssl = nullptr;
  bool control = false;
  // After a fatal error OpenSSL must not be asked to shut down.
  bool broken = false;
  bool shutDown = false;
  bool closeSent = false;

  ~Impl() {
    if (ssl != nullptr) SSL_free(ssl);
  }
};

namespace {

// ---- The transport as an OpenSSL BIO ------------------------------------------
// The BIO hands every byte to the caller's transport, so that the socket
// layer's waits, time-outs and signal handling apply to TLS unchanged.

int bioWrite(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  auto* impl = static_cast<TlsStream::Impl*>(BIO_get_data(bio));
  if (impl == nullptr || impl->transport == nullptr || size < 0) return -1;
  const long sent = impl->transport->send(data, static_cast<std::size_t>(size));
  return sent < 0 ? -1 : static_cast<int>(sent);
}

int bioRead(BIO* bio, char* buffer, int size) {
  BIO_clear_retry_flags(bio);
  auto* impl = static_cast<TlsStream::Impl*>(BIO_get_data(bio));
  if (impl == nullptr || impl->transport == nullptr || size < 0) return -1;
  const long received = impl->transport->receive(buffer, static_cast<std::size_t>(size));
  if (received == 0) impl->peerClosed = true;
  return received < 0 ? -1 : static_cast<int>(received);
}

long bioControl(BIO* bio, int command, long, void*) {
  switch (command) {
    case BIO_CTRL_FLUSH:
      // Writes go straight to the transport: there is nothing to flush.
      return 1;
    case BIO_CTRL_EOF: {
      // Lets OpenSSL tell a close without close notification (a cut-off
      // transfer) from other failures.
      const auto* impl = static_cast<const TlsStream::Impl*>(BIO_get_data(bio));
      return impl != nullptr && impl->peerClosed ? 1 : 0;
    }
    default:
      return 0;
  }
}

int bioCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

int bioDestroy(BIO*) {
  return 1;
}

BIO_METHOD* transportMethod() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "peltools");
    if (m == nullptr) return m;
    BIO_meth_set_write(m, bioWrite);
    BIO_meth_set_read(m, bioRead);
    BIO_meth_set_ctrl(m, bioControl);
    BIO_meth_set_create(m, bioCreate);
    BIO_meth_set_destroy(m, bioDestroy);
    return m;
  }();
  return method;
}

// The oldest error OpenSSL queued for this thread, as text; the queue is
// emptied so that the next call starts clean.
std::string takeErrorText(const char* fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  // A failed OS call (a CA file that is not there) carries the system's
  // error code: errno here, GetLastError's on Windows.
  if (ERR_SYSTEM_ERROR(code)) return errorMessage(ERR_GET_REASON(code));
  const char* reason = ERR_reason_error_string(code);
  if (reason != nullptr) return reason;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

std::string verifyFailureText(long code, const std::string& host) {
  const std::string detail = X509_verify_cert_error_string(code);
  switch (code) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
      return "unknown issuer (" + detail + ")";
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return "unknown issuer: self-signed certificate (" + detail + ")";
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return "certificate expired (" + detail + ")";
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "certificate not yet valid (" + detail + ")";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return "name mismatch: the certificate is not for " + host;
    default:
      return detail;
  }
}

// base64 of the SHA-256 digest of the certificate's DER public key, the form
// of "sha256//" pins.
std::string publicKeyDigest(X509* certificate) {
  EVP_PKEY* key = X509_get0_pubkey(certificate);
  if (key == nullptr) return std::string();
  const int length = i2d_PUBKEY(key, nullptr);
  if (length <= 0) return std::string();
  std::vector<unsigned char> der(static_cast<std::size_t>(length));
  unsigned char* out = der.data();
  if (i2d_PUBKEY(key, &out) != length) return std::string();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  if (EVP_Digest(der.data(), der.size(), digest, &digestLength, EVP_sha256(), nullptr) != 1)
    return std::string();
  unsigned char text[2 * EVP_MAX_MD_SIZE];
  const int textLength = EVP_EncodeBlock(text, digest, static_cast<int>(digestLength));
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(textLength));
}

int appDataIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// Sessions the server offers (after the handshake in TLS 1.2, in tickets any
// time later in TLS 1.3) on the control connection or on a data connection
// of the same logon are kept for the next data connections to resume.
int onNewSession(SSL* ssl, SSL_SESSION* session) {
  auto* impl = static_cast<TlsStream::Impl*>(SSL_get_ex_data(ssl, appDataIndex()));
  if (impl == nullptr || !impl->context) return 0;
  impl->context->keepSession(session);
  return 1;
}

}  // namespace

std::shared_ptr<TlsContext> makeTlsContext(const TlsSettings& settings, std::string& error) {
  ERR_clear_error();
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) {
    error = "TLS not available: " + takeErrorText("no TLS library");
    return nullptr;
  }
  auto context = std::make_shared<TlsContext>(ctx, settings.pinnedKeys, settings.verifyPeer);
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // A second handshake under a running connection could bring another
  // certificate and key than the ones checked and pinned at the first.
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
  // One receive brings as much of the stream as the transport has, not one
  // record header and then its body.
  SSL_CTX_set_read_ahead(ctx, 1);
  SSL_CTX_set_default_read_buffer_len(ctx, 64 * 1024);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(ctx, onNewSession);
  SSL_CTX_set_verify(ctx, settings.verifyPeer ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);

  if (!settings.caFile.empty() || !settings.caPath.empty()) {
    const char* file = settings.caFile.empty() ? nullptr : settings.caFile.c_str();
    const char* path = settings.caPath.empty() ? nullptr : settings.caPath.c_str();
    if (SSL_CTX_load_verify_locations(ctx, file, path) != 1) {
      error = settings.caFile.empty() ? "cannot read the CA folder '" + settings.caPath + "'"
                                      : "cannot read the CA file '" + settings.caFile + "'";
      error += ": " + takeErrorText("no certificates");
      return nullptr;
    }
  } else {
    std::string reason;
    if (!loadSystemTrust(ctx, reason)) {
      error = "cannot read the system's CA store: " +
              (reason.empty() ? takeErrorText("no certificates") : reason);
      return nullptr;
    }
  }
  ERR_clear_error();
  return context;
}

TlsStream::TlsStream(std::shared_ptr<TlsContext> context, TlsTransport& transport, bool control)
    : impl_(std::make_unique<Impl>()) {
  impl_->context = std::move(context);
  impl_->control = control;
  impl_->transport = &transport;
  if (!impl_->context) return;
  impl_->ssl = SSL_new(impl_->context->ctx());
  BIO_METHOD* method = transportMethod();
  BIO* bio = (impl_->ssl != nullptr && method != nullptr) ? BIO_new(method) : nullptr;
  if (bio == nullptr) {
    if (impl_->ssl != nullptr) SSL_free(impl_->ssl);
    impl_->ssl = nullptr;
    return;
  }
  BIO_set_data(bio, impl_.get());
  SSL_set_bio(impl_->ssl, bio, bio);
  SSL_set_ex_data(impl_->ssl, appDataIndex(), impl_.get());
}

TlsStream::~TlsStream() = default;

bool TlsStream::handshake(const std::string& host, std::string& error) {
  SSL* ssl = impl_->ssl;
  if (ssl == nullptr) {
    error = "TLS not available: " + takeErrorText("no TLS session");
    return false;
  }
  ERR_clear_error();
  // An address is checked against the certificate's IP entries, a name
  // against its DNS names; only names go out as the server name indication.
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) {
    ERR_clear_error();
    if (SSL_set1_host(ssl, host.c_str()) != 1 ||
        SSL_set_tlsext_host_name(ssl, const_cast<char*>(host.c_str())) != 1) {
      error = "TLS: cannot check the name '" + host + "'";
      impl_->broken = true;
      return false;
    }
  }
  if (!impl_->control) impl_->context->offerSession(ssl);

  if (SSL_connect(ssl) != 1) {
    impl_->broken = true;
    // Without checks the verify result is recorded but did not end the
    // handshake: the cause is elsewhere then.
    const long verify = SSL_get_verify_result(ssl);
    if (impl_->context->verifyPeer() && verify != X509_V_OK) {
      ERR_clear_error();
      error = "TLS certificate of " + host + " not accepted: " + verifyFailureText(verify, host);
      return false;
    }
    std::string reason = takeErrorText("connection closed");
    // What a plain FTP server's greeting looks like to a TLS client.
    if (reason == "wrong version number" || reason == "packet length too long")
      reason = "server without TLS (" + reason + ")";
    error = "TLS handshake with " + host + " failed: " + reason;
    return false;
  }

  const std::vector<std::string>& pins = impl_->context->pins();
  if (!pins.empty()) {
    X509* certificate = SSL_get0_peer_certificate(ssl);
    const std::string digest = certificate != nullptr ? publicKeyDigest(certificate) : "";
    if (digest.empty() || std::find(pins.begin(), pins.end(), digest) == pins.end()) {
      error = "TLS public key of " + host + " does not match the pinned key (its key is sha256//" +
              digest + ")";
      return false;
    }
  }
  return true;
}

TlsStatus TlsStream::read(char* buffer, std::size_t size, std::size_t& count, std::string& error) {
  count = 0;
  SSL* ssl = impl_->ssl;
  if (ssl == nullptr || impl_->broken) {
    error = "TLS connection unusable";
    return TlsStatus::Failed;
  }
  ERR_clear_error();
  if (SSL_read_ex(ssl, buffer, size, &count) == 1) return TlsStatus::Ok;
  const int code = SSL_get_error(ssl, 0);
  if (code == SSL_ERROR_ZERO_RETURN) return TlsStatus::Closed;
  impl_->broken = true;
  std::string reason = takeErrorText("connection closed");
  if (reason == "unexpected eof while reading")
    reason =
        "the peer closed the connection without the TLS close notification, data may be "
        "missing";
  error = "TLS receive failed: " + reason;
  return TlsStatus::Failed;
}

bool TlsStream::write(const char* data, std::size_t size, std::string& error) {
  SSL* ssl = impl_->ssl;
  if (ssl == nullptr || impl_->broken) {
    error = "TLS connection unusable";
    return false;
  }
  if (size == 0) return true;
  ERR_clear_error();
  std::size_t written = 0;
  if (SSL_write_ex(ssl, data, size, &written) == 1 && written == size) return true;
  impl_->broken = true;
  error = "TLS send failed: " + takeErrorText("connection closed");
  return false;
}

void TlsStream::shutdown(bool awaitPeer) {
  SSL* ssl = impl_->ssl;
  if (ssl == nullptr || impl_->broken || impl_->shutDown) return;
  impl_->shutDown = true;
  ERR_clear_error();
  // After sendCloseNotify the notification is out: only the peer's is left.
  const int sent = impl_->closeSent ? 0 : SSL_shutdown(ssl);
  // A TLS 1.3 server may still hold tickets for this connection that it
  // flushes only with its own close notification (ProFTPD does so on
  // uploads); reading up to that notification takes them in.
  if (sent == 0 && awaitPeer && SSL_version(ssl) == TLS1_3_VERSION) {
    char scratch[4096];
    for (int round = 0; round < 16; ++round) {
      std::size_t count = 0;
      if (SSL_read_ex(ssl, scratch, sizeof scratch, &count) != 1) break;
    }
  }
  ERR_clear_error();
}

void TlsStream::sendCloseNotify() {
  SSL* ssl = impl_->ssl;
  if (ssl == nullptr || impl_->broken || impl_->shutDown || impl_->closeSent) return;
  impl_->closeSent = true;
  ERR_clear_error();
  (void)SSL_shutdown(ssl);
  ERR_clear_error();
}

std::size_t TlsStream::pending() const {
  if (impl_->ssl == nullptr) return 0;
  const int n = SSL_pending(impl_->ssl);
  if (n > 0) return static_cast<std::size_t>(n);
  // Read-ahead bytes not yet decrypted count too: they need no wait.
  return SSL_has_pending(impl_->ssl) == 1 ? 1 : 0;
}

std::string TlsStream::protocol() const {
  if (impl_->ssl == nullptr || SSL_is_init_finished(impl_->ssl) != 1) return std::string();
  return SSL_get_version(impl_->ssl);
}

std::string TlsStream::cipher() const {
  if (impl_->ssl == nullptr || SSL_is_init_finished(impl_->ssl) != 1) return std::string();
  const char* name = SSL_get_cipher_name(impl_->ssl);
  return name != nullptr ? name : "";
}

bool TlsStream::resumed() const {
  return impl_->ssl != nullptr && SSL_session_reused(impl_->ssl) == 1;
}

}  // namespace peltools::platform
