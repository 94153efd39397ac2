// A socket that speaks TLS over another IBlockingSocket once asked to.
//
// The FTP client wraps its control socket in one when a logon asks for TLS.
// Until StartTls it passes every call through unchanged; afterwards Write and
// Receive carry TLS records over the wrapped socket, whose waits and
// time-outs stay in force. CreateInstance gives sockets of the same logon:
// they share the trusted certificates, the checks and the control
// connection's session, which their own handshake resumes.
#pragma once

#include <peltools/BlockingSocket.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/tls.h"

namespace nsSocket {

/// A failure of the TLS layer: its message is the text itself, without the
/// "error 0x..." of OS failures.
class CTlsSocketException : public CBlockingSocketException {
 public:
  explicit CTlsSocketException(const std::string& text)
      : CBlockingSocketException(text.c_str(), 0) {}
  std::string GetErrorMessage(unsigned int* helpContext = nullptr) override;
  int GetErrorMessage(char* text, unsigned int capacity,
                      unsigned int* helpContext = nullptr) override;
};

class CTlsSocket final : public IBlockingSocket {
 public:
  /// Takes ownership of inner. control: the sessions this socket's
  /// handshake brings are kept for the data connections.
  CTlsSocket(IBlockingSocket* inner, std::shared_ptr<peltools::platform::TlsContext> context,
             bool control);
  ~CTlsSocket() override;
  CTlsSocket(const CTlsSocket&) = delete;
  CTlsSocket& operator=(const CTlsSocket&) = delete;

  IBlockingSocket* CreateInstance() const override;
  void Create(int type = kStreamSocket) override;
  void Connect(const sockaddr* address) const override;
  void Bind(const sockaddr* address) const override;
  void Listen() const override;
  void Cleanup() override;
  bool Accept(IBlockingSocket& connected, sockaddr* peer) const override;
  /// Sends the TLS close notification first when TLS runs, waiting a
  /// second in all for the peer's.
  void Close() override;
  int Write(const char* data, int size, int seconds) const override;
  int Receive(char* buffer, int size, int seconds) const override;
  void GetSockAddr(sockaddr* address) const override;
  operator SocketHandle() const override;  // NOLINT
  bool CheckReadability() const override;
  CSockAddr GetHostByName(const char* name, unsigned short port = 0) override;
  const char* GetHostByAddr(const sockaddr* address) override;
  void CreateFor(const CSocketAddress& address, int type = kStreamSocket) override;
  void ConnectTo(const CSocketAddress& address) const override;
  void BindTo(const CSocketAddress& address) const override;
  bool AcceptFrom(IBlockingSocket& connected, CSocketAddress& peer) const override;
  CSocketAddress LocalAddress() const override;
  CSocketAddress PeerAddress() const override;
  std::vector<CSocketAddress> ResolveHost(const char* name, unsigned short port = 0,
                                          T_enFamily family = T_enFamily::Any) override;

  /// Runs the TLS handshake over the open connection and checks the server
  /// as host (its name or address), within seconds in all (however the
  /// peer paces its bytes). False with the reason in error; the
  /// socket then passes nothing further and should be closed.
  bool StartTls(const std::string& host, int seconds, std::string& error);
  bool IsSecure() const { return m_stream != nullptr; }
  std::string Protocol() const;
  std::string Cipher() const;
  bool Resumed() const;

  /// The server name that data connections check, and whether they run TLS
  /// (after "PROT P"); sockets made by CreateInstance inherit both.
  void SetPeer(const std::string& host) { m_host = host; }
  const std::string& Peer() const { return m_host; }
  void SetProtectData(bool protect) { m_fProtectData = protect; }
  bool ProtectsData() const { return m_fProtectData; }

  /// Hands the wrapped socket back to the caller (this one is empty then).
  IBlockingSocket* ReleaseInner();
  /// The wrapped socket (null when released).
  const IBlockingSocket* Inner() const { return m_inner.get(); }
  /// When TLS runs: the close notification goes out (the peer learns that
  /// no more data follow); the connection stays open for reading.
  void SendCloseNotify(int seconds);

 private:
  class Transport;

  [[noreturn]] void ThrowFailure(const std::string& text) const;

  std::unique_ptr<IBlockingSocket> m_inner;
  std::shared_ptr<peltools::platform::TlsContext> m_context;
  bool m_fControl;
  std::unique_ptr<Transport> m_transport;
  std::unique_ptr<peltools::platform::TlsStream> m_stream;
  std::string m_host;
  bool m_fProtectData = false;
  // Whether a TLS read ran on this connection (Receive is const).
  mutable bool m_fReceived = false;
};

}  // namespace nsSocket
