// CTlsSocket: passes every call through to the socket it wraps until
// StartTls, then carries Write and Receive through a platform::TlsStream
// (platform/tls.cpp) whose bytes still travel over the wrapped socket.
#include "net/TlsSocket.h"

#include <chrono>
#include <cstdio>
#include <optional>

namespace nsSocket {

namespace platform = peltools::platform;

// The constructor hands its text to the base class as the operation name with error number 0, so
// reading the operation back gives the bare message.
std::string CTlsSocketException::GetErrorMessage(unsigned int*) {
  return GetOperation();
}

// Cuts the message to fit and always terminates it: with a capacity of 4, "failed" becomes "fai".
// The result is 1 even when there is no room to write anything.
int CTlsSocketException::GetErrorMessage(char* text, unsigned int capacity, unsigned int*) {
  if (text == nullptr || capacity == 0) return 1;
  std::snprintf(text, capacity, "%s", GetOperation().c_str());
  return 1;
}

// Moves the bytes of the TLS stream through the wrapped socket. A socket
// exception cannot pass through the TLS library's C frames: it is kept here
// and thrown again once the TLS call has returned.
//
// A read or a write of application data waits up to the time-out for each
// piece, as the wrapped socket does. A handshake and a shutdown are bounded
// as a whole: they need many pieces before they return anything, and a peer
// that trickles one byte now and then would otherwise keep them running for
// hours.
class CTlsSocket::Transport final : public platform::TlsTransport {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Transport(const IBlockingSocket& socket) : m_socket(socket) {}

  /// Each wait of the next TLS call takes seconds at most.
  void Begin(int seconds) {
    m_seconds = seconds;
    m_deadline.reset();
    m_failure.reset();
  }
  /// The next TLS call takes seconds in all.
  void BeginBounded(int seconds) {
    Begin(seconds);
    m_deadline = Clock::now() + std::chrono::seconds(seconds > 0 ? seconds : 1);
  }
  const std::optional<CBlockingSocketException>& Failure() const { return m_failure; }

  long send(const char* data, std::size_t size) noexcept override {
    try {
      return m_socket.Write(data, static_cast<int>(size), WaitSeconds("Send timeout"));
    } catch (CBlockingSocketException& e) {
      m_failure = e;
      return -1;
    }
  }

  long receive(char* buffer, std::size_t size) noexcept override {
    try {
      return m_socket.Receive(buffer, static_cast<int>(size), WaitSeconds("Receive timeout"));
    } catch (CBlockingSocketException& e) {
      m_failure = e;
      return -1;
    }
  }

 private:
  // The wait for one piece: what is left of the bound, in whole seconds as
  // the socket takes them (rounded up, so the bound can be passed by less
  // than a second); the time-out exception once nothing is left.
  int WaitSeconds(const char* timeout) const {
    if (!m_deadline) return m_seconds;
    const auto left = *m_deadline - Clock::now();
    if (left <= Clock::duration::zero()) throw CBlockingSocketException(timeout, 0);
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
    return static_cast<int>((milliseconds + 999) / 1000);
  }

  const IBlockingSocket& m_socket;
  int m_seconds = 0;
  std::optional<Clock::time_point> m_deadline;
  std::optional<CBlockingSocketException> m_failure;
};

CTlsSocket::CTlsSocket(IBlockingSocket* inner, std::shared_ptr<platform::TlsContext> context,
                       bool control)
    : m_inner(inner), m_context(std::move(context)), m_fControl(control) {}

// Members are destroyed in reverse order of declaration: the stream, then the transport it was
// built on, then the wrapped socket the transport refers to. Keep that order in the header.
CTlsSocket::~CTlsSocket() = default;

// The caller owns the new socket. It shares the TLS context but has no stream, so it carries plain
// bytes until its own StartTls, and it is never a control socket.
IBlockingSocket* CTlsSocket::CreateInstance() const {
  auto* socket = new CTlsSocket(m_inner ? m_inner->CreateInstance() : nullptr, m_context, false);
  socket->m_host = m_host;
  socket->m_fProtectData = m_fProtectData;
  return socket;
}

void CTlsSocket::Create(int type) {
  if (!m_inner) throw CBlockingSocketException("Create", 0);
  // The stream holds a reference to the transport, so it goes first, here and wherever both are
  // dropped. No close notification is sent on this path.
  m_stream.reset();
  m_transport.reset();
  m_inner->Create(type);
}

void CTlsSocket::Connect(const sockaddr* address) const {
  if (!m_inner) throw CBlockingSocketException("Connect", 0);
  m_inner->Connect(address);
}

void CTlsSocket::Bind(const sockaddr* address) const {
  if (!m_inner) throw CBlockingSocketException("Bind", 0);
  m_inner->Bind(address);
}

void CTlsSocket::Listen() const {
  if (!m_inner) throw CBlockingSocketException("Listen", 0);
  m_inner->Listen();
}

void CTlsSocket::Cleanup() {
  m_stream.reset();
  m_transport.reset();
  if (m_inner) m_inner->Cleanup();
}

bool CTlsSocket::Accept(IBlockingSocket& connected, sockaddr* peer) const {
  if (!m_inner) throw CBlockingSocketException("Accept", 0);
  // The wrapped socket must accept into another wrapped socket, so a CTlsSocket target is
  // unwrapped first. TLS state from its earlier connection is dropped, and the accepted connection
  // starts out plain.
  auto* target = dynamic_cast<CTlsSocket*>(&connected);
  if (target == nullptr) return m_inner->Accept(connected, peer);
  if (!target->m_inner) throw CBlockingSocketException("Accept", 0);
  target->m_stream.reset();
  target->m_transport.reset();
  return m_inner->Accept(*target->m_inner, peer);
}

void CTlsSocket::Close() {
  if (m_stream) {
    // One second in all: the close notification and the tickets that come
    // with the server's own arrive at once or not at all.
    m_transport->BeginBounded(1);
    // An upload's connection may still hold the server's tickets; a
    // download (or an aborted one) has had its chance to bring them.
    m_stream->shutdown(!m_fControl && !m_fReceived);
  }
  m_stream.reset();
  m_transport.reset();
  if (m_inner) m_inner->Close();
}

void CTlsSocket::SendCloseNotify(int seconds) {
  if (!m_stream) return;
  // Bounded as a whole, as the shutdown it is the first half of.
  m_transport->BeginBounded(seconds);
  m_stream->sendCloseNotify();
  if (m_transport->Failure()) throw *m_transport->Failure();
}

// Relies on Begin having run before the failed TLS call, so that a stored failure belongs to that
// call.
void CTlsSocket::ThrowFailure(const std::string& text) const {
  // A time-out or an OS failure underneath keeps its own message.
  if (m_transport && m_transport->Failure()) throw *m_transport->Failure();
  throw CTlsSocketException(text);
}

int CTlsSocket::Write(const char* data, int size, int seconds) const {
  if (!m_inner) throw CBlockingSocketException("Send", 0);
  if (!m_stream) return m_inner->Write(data, size, seconds);
  if (size <= 0) return 0;
  m_transport->Begin(seconds);
  std::string error;
  if (!m_stream->write(data, static_cast<std::size_t>(size), error)) ThrowFailure(error);
  // The TLS write either takes the whole block or throws, so no partial count is ever returned.
  return size;
}

int CTlsSocket::Receive(char* buffer, int size, int seconds) const {
  if (!m_inner) throw CBlockingSocketException("Receive", 0);
  if (!m_stream) return m_inner->Receive(buffer, size, seconds);
  if (size <= 0) return 0;
  // Set before the read, so a read that fails counts for Close as well.
  m_fReceived = true;
  m_transport->Begin(seconds);
  std::size_t count = 0;
  std::string error;
  switch (m_stream->read(buffer, static_cast<std::size_t>(size), count, error)) {
    case platform::TlsStatus::Ok:
      return static_cast<int>(count);
    case platform::TlsStatus::Closed:
      // The end of the TLS stream looks like the end of a plain connection: the FTP client's reply
      // loop takes 0 as the peer's close.
      return 0;
    case platform::TlsStatus::Failed:
      break;
  }
  ThrowFailure(error);
}

void CTlsSocket::GetSockAddr(sockaddr* address) const {
  if (!m_inner) throw CBlockingSocketException("GetSockName", 0);
  m_inner->GetSockAddr(address);
}

CTlsSocket::operator SocketHandle() const {
  // The FTP client's IsConnected takes a handle of 0 as not connected.
  return m_inner ? static_cast<SocketHandle>(*m_inner) : 0;
}

bool CTlsSocket::CheckReadability() const {
  if (!m_inner) throw CBlockingSocketException("Socket Error", 0);
  // Decrypted bytes can wait in the stream while the wrapped socket has nothing left. If 300 bytes
  // were decrypted and a Receive took 100, the other 200 would go unnoticed without this test.
  if (m_stream && m_stream->pending() > 0) return true;
  return m_inner->CheckReadability();
}

CSockAddr CTlsSocket::GetHostByName(const char* name, unsigned short port) {
  if (!m_inner) throw CBlockingSocketException("GetHostByName", 0);
  return m_inner->GetHostByName(name, port);
}

const char* CTlsSocket::GetHostByAddr(const sockaddr* address) {
  if (!m_inner) throw CBlockingSocketException("GetHostByAddr", 0);
  return m_inner->GetHostByAddr(address);
}

void CTlsSocket::CreateFor(const CSocketAddress& address, int type) {
  if (!m_inner) throw CBlockingSocketException("Create", 0);
  // The FTP client calls this for each resolved address in turn, so every attempt starts without
  // TLS state.
  m_stream.reset();
  m_transport.reset();
  m_inner->CreateFor(address, type);
}

void CTlsSocket::ConnectTo(const CSocketAddress& address) const {
  if (!m_inner) throw CBlockingSocketException("Connect", 0);
  m_inner->ConnectTo(address);
}

void CTlsSocket::BindTo(const CSocketAddress& address) const {
  if (!m_inner) throw CBlockingSocketException("Bind", 0);
  m_inner->BindTo(address);
}

bool CTlsSocket::AcceptFrom(IBlockingSocket& connected, CSocketAddress& peer) const {
  if (!m_inner) throw CBlockingSocketException("Accept", 0);
  auto* target = dynamic_cast<CTlsSocket*>(&connected);
  if (target == nullptr) return m_inner->AcceptFrom(connected, peer);
  if (!target->m_inner) throw CBlockingSocketException("Accept", 0);
  target->m_stream.reset();
  target->m_transport.reset();
  return m_inner->AcceptFrom(*target->m_inner, peer);
}

CSocketAddress CTlsSocket::LocalAddress() const {
  if (!m_inner) throw CBlockingSocketException("GetSockName", 0);
  return m_inner->LocalAddress();
}

CSocketAddress CTlsSocket::PeerAddress() const {
  if (!m_inner) throw CBlockingSocketException("GetPeerName", 0);
  return m_inner->PeerAddress();
}

std::vector<CSocketAddress> CTlsSocket::ResolveHost(const char* name, unsigned short port,
                                                    T_enFamily family) {
  if (!m_inner) throw CBlockingSocketException("GetHostByName", 0);
  return m_inner->ResolveHost(name, port, family);
}

bool CTlsSocket::StartTls(const std::string& host, int seconds, std::string& error) {
  if (!m_inner || !m_context) {
    error = "TLS not available on this connection";
    return false;
  }
  m_transport = std::make_unique<Transport>(*m_inner);
  auto stream = std::make_unique<platform::TlsStream>(m_context, *m_transport, m_fControl);
  m_transport->BeginBounded(seconds);
  std::string failure;
  if (!stream->handshake(host, failure)) {
    // A time-out or a lost connection during the handshake is named as such.
    if (m_transport->Failure()) {
      CBlockingSocketException e = *m_transport->Failure();
      failure = "TLS handshake with " + host + " failed: " + e.GetErrorMessage();
    }
    error = failure;
    stream.reset();
    m_transport.reset();
    return false;
  }
  m_stream = std::move(stream);
  m_fReceived = false;
  return true;
}

std::string CTlsSocket::Protocol() const {
  return m_stream ? m_stream->protocol() : std::string();
}

std::string CTlsSocket::Cipher() const {
  return m_stream ? m_stream->cipher() : std::string();
}

bool CTlsSocket::Resumed() const {
  return m_stream && m_stream->resumed();
}

// The caller takes ownership. TLS state goes first because the transport refers to the released
// socket; afterwards the handle reads 0 and Write or Receive throws.
IBlockingSocket* CTlsSocket::ReleaseInner() {
  m_stream.reset();
  m_transport.reset();
  return m_inner.release();
}

}  // namespace nsSocket
