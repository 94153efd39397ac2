// TLS client sessions of the library (OpenSSL behind this header).
//
// A TlsContext holds what every connection of one logon shares: the trusted
// certificates, whether the peer is checked, the pinned public keys, and the
// sessions the server handed out, which the data connections resume. A TlsStream is one TLS
// connection over a transport that the caller provides: the stream never touches a socket itself,
// so the blocking waits and time-outs stay those of the socket layer.
//
// Texts are UTF-8 (file and folder names, host names). Failures are results
// with a message for people; nothing throws.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace peltools::platform {

struct TlsSettings {
  /// PEM file with the certificates to trust; "" for the system's store.
  std::string caFile;
  /// Folder of hashed PEM certificates to trust (c_rehash layout); "" for none.
  std::string caPath;
  /// False accepts any certificate and any name (the pins still apply).
  bool verifyPeer = true;
  /// SHA-256 digests of the accepted DER SubjectPublicKeyInfo, base64; one
  /// of them must match when the list is not empty.
  std::vector<std::string> pinnedKeys;
};

class TlsContext;

/// A context for settings; null with error set when the trusted certificates
/// cannot be loaded ("cannot read the CA file 'x.pem'").
[[nodiscard]] std::shared_ptr<TlsContext> makeTlsContext(const TlsSettings& settings,
                                                         std::string& error);

/// The byte pipe under a stream. Both calls block as the caller's socket
/// does; they return the bytes moved, 0 for the peer's close (receive only)
/// or −1 for a failure the caller keeps for itself (a time-out, an OS error).
class TlsTransport {
 public:
  virtual ~TlsTransport() = default;
  virtual long send(const char* data, std::size_t size) noexcept = 0;
  virtual long receive(char* buffer, std::size_t size) noexcept = 0;
};

/// Outcome of a read: bytes, the peer's orderly close, or a failure.
enum class TlsStatus { Ok, Closed, Failed };

class TlsStream {
 public:
  /// A stream over transport (which must outlive it). A control stream
  /// starts a session; every other stream resumes one of context's.
  TlsStream(std::shared_ptr<TlsContext> context, TlsTransport& transport, bool control);
  ~TlsStream();
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  /// Runs the client handshake and checks the peer: host (a name or an IP
  /// address) against the certificate, the chain against the trusted
  /// certificates, the public key against the pins. A data stream offers the
  /// control connection's session for resumption. False with a message that
  /// names the cause ("unknown issuer", "name mismatch", "expired", ...).
  [[nodiscard]] bool handshake(const std::string& host, std::string& error);

  /// At most size bytes into buffer; count gets their number.
  [[nodiscard]] TlsStatus read(char* buffer, std::size_t size, std::size_t& count,
                               std::string& error);
  /// All size bytes, or false.
  [[nodiscard]] bool write(const char* data, std::size_t size, std::string& error);
  /// Sends the close notification. With awaitPeer, reads on (as long as the
  /// transport allows) until the peer's notification or its close,
  /// taking in the session tickets it still sends: each TLS 1.3 ticket
  /// resumes one data connection, so an upload must not leave its tickets
  /// unread.
  void shutdown(bool awaitPeer);
  /// Sends the close notification only, so that the peer learns that no
  /// more data follow while this side still reads; a later shutdown does
  /// the rest.
  void sendCloseNotify();
  /// Decrypted bytes that a read returns without touching the transport.
  [[nodiscard]] std::size_t pending() const;

  /// "TLSv1.3", "TLS_AES_256_GCM_SHA384"; empty before the handshake.
  [[nodiscard]] std::string protocol() const;
  [[nodiscard]] std::string cipher() const;
  /// Whether the handshake resumed the session of the control connection.
  [[nodiscard]] bool resumed() const;

  /// The implementation's state (defined with it).
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace peltools::platform
