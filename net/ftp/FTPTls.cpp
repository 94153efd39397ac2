// TLS of the FTP client: the settings, wrapping the control socket for a
// logon that asks for TLS, the steps before USER, and data connections.
#include <peltools/FTPClient.h>

#include <string_view>

#include "net/TlsSocket.h"
#include "net/ftp/ReportSite.h"
#include "platform/tls.h"

namespace nsFTP {

using nsSocket::CTlsSocket;

namespace {

constexpr std::string_view kPinPrefix = "sha256//";

bool isBase64(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '+' && c != '/' && c != '=') return false;
  }
  return true;
}

// "sha256//A;sha256//B" => {"A", "B"}; false for any piece in another form.
bool splitPins(std::string_view text, std::vector<std::string>& pins) {
  pins.clear();
  if (text.empty()) return true;
  for (;;) {
    const std::size_t end = text.find(';');
    std::string_view piece = text.substr(0, end);
    // Consume the prefix.
    if (piece.substr(0, kPinPrefix.size()) != kPinPrefix) return false;
    piece.remove_prefix(kPinPrefix.size());
    // Consume the digest.
    if (!isBase64(piece)) return false;
    pins.emplace_back(piece);
    if (end == std::string_view::npos) return true;
    text.remove_prefix(end + 1);
  }
}

CTlsSocket* tlsSocket(nsSocket::IBlockingSocket* socket) {
  return dynamic_cast<CTlsSocket*>(socket);
}

}  // namespace

// ---- CTlsSettings -------------------------------------------------------------

bool CTlsSettings::SetPinnedPublicKey(const std::string& pins) {
  std::vector<std::string> parsed;
  if (!splitPins(pins, parsed)) return false;
  m_strPinnedPublicKey = pins;
  return true;
}

// ---- The client's TLS -----------------------------------------------------------

bool CFTPClient::IsTlsActive() const {
  const CTlsSocket* tls = tlsSocket(m_apSckControlConnection.get());
  return tls != nullptr && IsConnected() && tls->IsSecure();
}

std::string CFTPClient::TlsProtocol() const {
  const CTlsSocket* tls = tlsSocket(m_apSckControlConnection.get());
  return tls != nullptr ? tls->Protocol() : std::string();
}

std::string CFTPClient::TlsCipher() const {
  const CTlsSocket* tls = tlsSocket(m_apSckControlConnection.get());
  return tls != nullptr ? tls->Cipher() : std::string();
}

bool CFTPClient::PrepareTls(const CLogonInfo& info) {
  CTlsSocket* wrapped = tlsSocket(m_apSckControlConnection.get());
  if (!info.Tls().IsEnabled()) {
    // A plain logon talks through the host's own socket, as it always did.
    if (wrapped != nullptr) {
      CloseControlChannel();
      m_apSckControlConnection.reset(wrapped->ReleaseInner());
    }
    return true;
  }
  if (info.FwType() != CFirewallType::None()) {
    ReportError("TLS is not available through a firewall logon (" +
                    info.FwType().AsDisplayString() +
                    "): the connection would end at the firewall, not at the server",
                PELTOOLS_FTP_SITE);
    return false;
  }
  if (!m_apSckControlConnection) {
    ReportError("No control socket: this client handed its connection to a copy",
                PELTOOLS_FTP_SITE);
    return false;
  }

  peltools::platform::TlsSettings settings;
  settings.caFile = info.Tls().CaFile();
  settings.caPath = info.Tls().CaPath();
  settings.verifyPeer = info.Tls().VerifyPeer();
  if (!splitPins(info.Tls().PinnedPublicKey(), settings.pinnedKeys)) {
    ReportError("Pinned public key not in the form sha256//<base64>", PELTOOLS_FTP_SITE);
    return false;
  }
  std::string error;
  auto context = peltools::platform::makeTlsContext(settings, error);
  if (!context) {
    ReportError("TLS not set up: " + error, PELTOOLS_FTP_SITE);
    return false;
  }

  // Every logon gets a context of its own: no session or setting of an
  // earlier logon carries over.
  CloseControlChannel();
  nsSocket::IBlockingSocket* inner =
      wrapped != nullptr ? wrapped->ReleaseInner() : m_apSckControlConnection.release();
  auto* socket = new CTlsSocket(inner, std::move(context), true);
  socket->SetPeer(info.Hostname());
  m_apSckControlConnection.reset(socket);
  return true;
}

bool CFTPClient::StartControlTls(const CLogonInfo& info) {
  CTlsSocket* tls = tlsSocket(m_apSckControlConnection.get());
  std::string error;
  if (tls != nullptr && tls->StartTls(info.Hostname(), TimeoutSeconds(), error)) return true;
  ReportError(tls != nullptr ? error : "TLS not available on this connection", PELTOOLS_FTP_SITE);
  CleanupControlChannel();
  return false;
}

bool CFTPClient::NegotiateTls(const CLogonInfo& info) {
  CReply reply;
  if (info.Tls().GetMode() == CTlsSettings::Mode::Explicit) {
    if (!SendCommand("AUTH TLS", reply)) return false;
    if (!reply.IsPositiveCompletion()) {
      ReportError("Server without TLS: AUTH TLS was refused (" + reply.Value() +
                      "); the logon stops before USER",
                  PELTOOLS_FTP_SITE);
      CloseControlChannel();
      return false;
    }
    // Everything after the 234 line must come through TLS. Bytes that came
    // with it in clear were written by someone who did not wait for the
    // handshake: read after it, they would pass for the replies to PBSZ,
    // PROT and USER ("230 logged in") and shift every later reply.
    if (!m_qResponseBuffer.empty() || !m_strPartialLine.empty()) {
      ReportError("Server sent more after its reply to AUTH TLS (\"" + reply.Value() +
                      "\") before the TLS handshake: the bytes may be forged, the logon stops "
                      "before USER",
                  PELTOOLS_FTP_SITE);
      CloseControlChannel();
      return false;
    }
    if (!StartControlTls(info)) return false;
  }
  // Protection of the data connections: no buffer (TLS needs none), private.
  for (const char* command : {"PBSZ 0", "PROT P"}) {
    if (!SendCommand(command, reply)) return false;
    if (!reply.IsPositiveCompletion()) {
      ReportError(std::string("Server refused ") + command + " (" + reply.Value() +
                      "): data connections cannot be protected; the logon stops before USER",
                  PELTOOLS_FTP_SITE);
      CloseControlChannel();
      return false;
    }
  }
  if (CTlsSocket* tls = tlsSocket(m_apSckControlConnection.get()); tls != nullptr)
    tls->SetProtectData(true);
  return true;
}

bool CFTPClient::SecureDataConnection(nsSocket::IBlockingSocket& dataSocket) {
  CTlsSocket* tls = tlsSocket(&dataSocket);
  if (tls == nullptr || !tls->ProtectsData()) return true;
  std::string error;
  if (tls->StartTls(tls->Peer(), TimeoutSeconds(), error)) return true;
  ReportError("Data connection: " + error, PELTOOLS_FTP_SITE);
  return false;
}

}  // namespace nsFTP
