// Data connections: ExecuteDatachannelCommand runs one transfer command
// from TYPE to the closing reply. It sets the connection up passive
// (EPSV/PASV, the client connects to the server) or active (EPRT/PORT, the
// server connects to the client's listener), in the control connection's
// address family and only ever with the control connection's peer, sends
// REST for a resumed transfer, then moves the bytes with the receive or send
// loop, and ends an aborted or broken transfer so that the next command gets
// its own reply. What the bytes are (a file, a listing) is up to the
// ITransferNotification handed in: see FTPDownloadUpload.cpp and
// FTPListings.cpp.
#include <peltools/FTPClient.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <string>

#include "net/TlsSocket.h"
#include "net/ftp/ReportSite.h"
#include "platform/process.h"
#include "platform/socket.h"

namespace nsFTP {

using nsSocket::CBlockingSocketException;
using nsSocket::CSocketAddress;
using nsSocket::IBlockingSocket;

namespace {

// Socket calls take int sizes; a transfer buffer is never handed out larger.
int BlockSize(const std::vector<char>& buffer) {
  return static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX));
}

// Whether socket is of the library's own socket class, whose handle is a
// descriptor of this process. A host's own IBlockingSocket may hand out any
// number as its handle: the OS is never asked about it.
bool OwnSocket(const IBlockingSocket& socket) {
  return dynamic_cast<const nsSocket::CBlockingSocket*>(&socket) != nullptr;
}

// Waits at most seconds until socket can be read: the OS wait for the
// library's own sockets; for any other class the socket's own
// CheckReadability, asked every few milliseconds (Failed when it throws).
peltools::platform::SocketWait WaitReadable(const IBlockingSocket& socket, int seconds) {
  if (OwnSocket(socket)) return peltools::platform::waitReadable(socket, seconds);
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    try {
      if (socket.CheckReadability()) return peltools::platform::SocketWait::Ready;
    } catch (CBlockingSocketException&) {
      return peltools::platform::SocketWait::Failed;
    }
    if (Clock::now() >= deadline) return peltools::platform::SocketWait::TimedOut;
    peltools::platform::sleepMs(5);
  }
}

// Runs a call at the end of a scope, whatever way the scope is left.
class AtScopeEnd {
 public:
  explicit AtScopeEnd(std::function<void()> call) : m_call(std::move(call)) {}
  ~AtScopeEnd() { m_call(); }
  AtScopeEnd(const AtScopeEnd&) = delete;
  AtScopeEnd& operator=(const AtScopeEnd&) = delete;

 private:
  std::function<void()> m_call;
};

// Ends the sending direction of an upload's data connection, for the
// library's own sockets (plain, or TLS over a plain one): the TLS close
// notification, then the OS's half-close, both behind the bytes still
// queued. The connection stays open, so that its queue can be watched while
// the server takes the rest. False for a host's own socket class, which
// can only be closed. Throws what the socket throws.
bool HalfClose(IBlockingSocket& socket, int seconds) {
  auto* tls = dynamic_cast<nsSocket::CTlsSocket*>(&socket);
  const IBlockingSocket* os = tls != nullptr ? tls->Inner() : &socket;
  if (os == nullptr || !OwnSocket(*os)) return false;
  if (tls != nullptr) tls->SendCloseNotify(seconds);
  if (!peltools::platform::shutdownSending(static_cast<nsSocket::SocketHandle>(*os))) {
    throw CBlockingSocketException("Shutdown");
  }
  return true;
}

enum class AcceptResult { Accepted, TimedOut, Interrupted };

// Waits at most timeoutSeconds for the server's data connection and takes it
// only from the expected host: a connection from anywhere else is closed and
// the wait goes on for the rest of the time. Throws what the socket throws.
AcceptResult AcceptFrom(const IBlockingSocket& listener, IBlockingSocket& dataSocket,
                        const CSocketAddress& expectedPeer, unsigned int timeoutSeconds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return AcceptResult::TimedOut;
    // Whole seconds, rounded up, so that a short remainder still waits.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
    const auto wait =
        WaitReadable(listener, static_cast<int>(std::min<long long>(seconds, INT_MAX)));
    if (wait == peltools::platform::SocketWait::TimedOut) return AcceptResult::TimedOut;
    // A failed wait is left to Accept, which reports the socket's own error.
    CSocketAddress peer;
    if (!listener.AcceptFrom(dataSocket, peer)) return AcceptResult::Interrupted;
    if (peer.SameHost(expectedPeer)) return AcceptResult::Accepted;
    dataSocket.Cleanup();
  }
}

}  // namespace

// ---- One transfer command -------------------------------------------------------

bool CFTPClient::ExecuteDatachannelCommand(const CDatachannelCmd& command, const std::string& path,
                                           const CRepresentation& representation, bool passive,
                                           std::uint64_t offset, ITransferNotification* data,
                                           CReply& reply) {
  if (m_fTransferInProgress || !IsConnected()) return false;

  // TYPE goes out only for a change of the type this connection has set.
  // Before any TYPE the server is in its initial type, by the protocol
  // ASCII non-print: a listing relies on that, but a file's bytes depend on
  // the type, and servers configured to start in binary exist, so a file
  // transfer sets the type it needs itself.
  const bool file = command != CDatachannelCmd::T_enDatachannelCmd::LIST &&
                    command != CDatachannelCmd::T_enDatachannelCmd::NLST &&
                    command != CDatachannelCmd::T_enDatachannelCmd::MLSD;
  const bool initialType = representation == CRepresentation(CType::ASCII());
  const bool typeNeeded = m_apCurrentRepresentation ? representation != *m_apCurrentRepresentation
                                                    : file || !initialType;
  if (typeNeeded) {
    if (RepresentationType(representation, 0) != 0) return false;
    m_apCurrentRepresentation = std::make_unique<CRepresentation>(representation);
  }

  std::unique_ptr<IBlockingSocket> dataSocket(m_apSckControlConnection->CreateInstance());
  if (!dataSocket) return false;

  const bool opened = passive ? OpenPassiveDataConnection(*dataSocket, command, path, offset)
                              : OpenActiveDataConnection(*dataSocket, command, path, offset, reply);
  if (!opened) {
    dataSocket->Cleanup();
    return false;
  }
  if (!SecureDataConnection(*dataSocket)) {
    // The server owes a reply for the transfer it could not start.
    dataSocket->Cleanup();
    ReadLateReply();
    return false;
  }

  const bool transferred = TransferData(command, data, *dataSocket);
  if (transferred && !command.IsReceiving()) return EndUpload(*dataSocket);

  const auto close = [&] { dataSocket->Close(); };
  (void)RunSocketStep(*dataSocket, close, PELTOOLS_FTP_SITE);
  if (!transferred) return false;

  CReply closingReply;
  return GetResponse(closingReply) && closingReply.IsPositiveCompletion();
}

// ---- Setting the connection up --------------------------------------------------

bool CFTPClient::OpenPassiveDataConnection(IBlockingSocket& dataSocket,
                                           const CDatachannelCmd& command, const std::string& path,
                                           std::uint64_t offset) {
  // The address in a PASV reply is not used: a server (or whoever sits
  // between us) could name any host there and make the client connect to
  // it. The data connection goes to the control connection's peer, at the
  // port from the reply.
  CSocketAddress server;
  if (!ControlPeer(server)) return false;
  unsigned short port = 0;
  if (!PassivePort(server, port)) return false;

  const auto connect = [&] {
    dataSocket.CreateFor(server, nsSocket::kStreamSocket);
    CSocketAddress target = server;
    target.SetPort(port);
    dataSocket.ConnectTo(target);
  };
  if (!RunSocketStep(dataSocket, connect, PELTOOLS_FTP_SITE)) return false;

  if (!RestartForResume(command, offset)) return false;

  CReply reply;
  return SendCommand(GetCmdString(command, path), reply) && reply.IsPositivePreliminary();
}

bool CFTPClient::OpenActiveDataConnection(IBlockingSocket& dataSocket,
                                          const CDatachannelCmd& command, const std::string& path,
                                          std::uint64_t offset, CReply& reply) {
  std::unique_ptr<IBlockingSocket> listener(m_apSckControlConnection->CreateInstance());
  if (!listener) return false;

  CSocketAddress announced;
  const auto listen = [&] {
    // The server is told to connect to our end of the control connection,
    // in its family.
    announced = m_apSckControlConnection->LocalAddress();
    listener->CreateFor(announced, nsSocket::kStreamSocket);
    listener->BindTo(CSocketAddress::AnyAddress(announced.Family(), 0));
    announced.SetPort(listener->LocalAddress().Port());
    listener->Listen();
  };
  if (!RunSocketStep(*listener, listen, PELTOOLS_FTP_SITE)) return false;
  // Closed however this ends; a failing close is swallowed by cleaning the
  // listener up.
  const auto close = [&] { listener->Close(); };
  const AtScopeEnd closeListener(
      [&] { (void)RunSocketStep(*listener, close, PELTOOLS_FTP_UNREPORTED); });

  CSocketAddress server;
  if (!ControlPeer(server)) return false;

  if (AnnounceDataPort(announced) != 0) return false;

  if (!RestartForResume(command, offset)) return false;

  if (!SendCommand(GetCmdString(command, path), reply) || !reply.IsPositivePreliminary()) {
    return false;
  }

  AcceptResult accepted = AcceptResult::Interrupted;
  const auto accept = [&] { accepted = AcceptFrom(*listener, dataSocket, server, m_nTimeout); };
  if (!RunSocketStep(dataSocket, accept, PELTOOLS_FTP_SITE)) {
    // The server took the transfer (1xx) and answers it on the control
    // connection (226, 425, 426); that reply belongs to this transfer, not
    // to the next command.
    ReadLateReply();
    return false;
  }
  switch (accepted) {
    case AcceptResult::Accepted:
      return true;
    case AcceptResult::TimedOut:
      ReportError(CBlockingSocketException("Accept timeout", 0).GetErrorMessage(),
                  PELTOOLS_FTP_SITE);
      return false;
    case AcceptResult::Interrupted:
      return false;
  }
  return false;
}

bool CFTPClient::RestartForResume(const CDatachannelCmd& command, std::uint64_t offset) {
  const bool restartable = command == CDatachannelCmd::T_enDatachannelCmd::RETR ||
                           command == CDatachannelCmd::T_enDatachannelCmd::STOR ||
                           command == CDatachannelCmd::T_enDatachannelCmd::APPE;
  if (!m_fResumeIfPossible || !restartable || offset == 0) return true;
  return Restart(offset) == 0;
}

bool CFTPClient::PassivePort(const CSocketAddress& server, unsigned short& port) {
  const bool extended = (m_fExtendedPassive || server.IsIPv6()) && !m_fExtendedPassiveRefused;
  if (extended) {
    CReply reply;
    const int result = ExtendedPassive(port, reply);
    if (result == 0) return true;
    if (reply.IsPositiveCompletion()) {
      // The server took EPSV but named no usable port: nothing to connect to.
      ReportError("The EPSV reply names no port: " + reply.Value(), PELTOOLS_FTP_SITE);
      return false;
    }
    // A permanent refusal: this server has no EPSV, PASV serves from now on.
    // Anything else (no reply, 4xx) ends this data connection only.
    if (!reply.IsPermanentNegative()) return false;
    m_fExtendedPassiveRefused = true;
  }
  unsigned long ip = 0;
  return Passive(ip, port) == 0;
}

int CFTPClient::AnnounceDataPort(const CSocketAddress& address) {
  if (address.IsIPv6()) return ExtendedDataPort(address);
  return DataPort(address.ToIPv4().DottedDecimal(), address.Port());
}

// The OS knows the peer, of either family, for the library's own sockets
// (a host's own IBlockingSocket may hand out any number as its handle, so the
// OS is never asked about it); otherwise the host the logon connected to is
// looked up again.
bool CFTPClient::ControlPeer(CSocketAddress& peer) {
  const nsSocket::SocketHandle handle = *m_apSckControlConnection;
  const bool own = OwnSocket(*m_apSckControlConnection);
  CSocketAddress address;
  if (handle != 0 && own && peltools::platform::peerAddressOf(handle, address)) {
    peer = address;
    return true;
  }
  const bool viaFirewall = m_LastLogonInfo.FwType() != CFirewallType::None();
  const std::string& host = viaFirewall ? m_LastLogonInfo.FwHost() : m_LastLogonInfo.Hostname();
  std::vector<CSocketAddress> found;
  try {
    found = m_apSckControlConnection->ResolveHost(host.c_str(), 0, m_enAddressFamily);
  } catch (CBlockingSocketException&) {
    found.clear();
  }
  if (!found.empty()) {
    peer = found.front();
    return true;
  }
  ReportError("Cannot determine the address of the server", PELTOOLS_FTP_SITE);
  return false;
}

// ---- Moving the bytes -----------------------------------------------------------

bool CFTPClient::TransferData(const CDatachannelCmd& command, ITransferNotification* data,
                              IBlockingSocket& dataSocket) {
  return command.IsReceiving() ? ReceiveData(data, dataSocket) : SendData(data, dataSocket);
}

bool CFTPClient::BrokenTransfer(const std::string& failure) {
  m_fTransferInProgress = false;
  ReportError(failure, PELTOOLS_FTP_SITE);
  // The server answers a broken transfer on the control connection (426,
  // 451); that reply belongs to this transfer, not to the next command.
  ReadLateReply();
  return false;
}

bool CFTPClient::ReceiveData(ITransferNotification* data, IBlockingSocket& dataSocket) {
  const auto receive = [&] {
    m_fTransferInProgress = true;
    Notify([](CNotification& o) { o.OnReceiveStart(); });

    const int blockSize = BlockSize(m_vBuffer);
    // An open data connection may stay quiet for the idle time-out.
    const int timeout = IdleTimeoutSeconds();
    long count = dataSocket.Receive(m_vBuffer.data(), blockSize, timeout);
    std::int64_t total = count;
    while (!m_fAbortTransfer && count > 0) {
      Notify([&](CNotification& o) { o.OnDataReceived(m_vBuffer, count); });
      if (data != nullptr) data->OnBlockReceived(m_vBuffer, count);
      count = dataSocket.Receive(m_vBuffer.data(), blockSize, timeout);
      total += count;
    }

    Notify([&](CNotification& o) { o.OnReceiveEnd(total); });
    m_fTransferInProgress = false;
  };
  return MovedAllBytes(dataSocket, receive);
}

bool CFTPClient::SendData(ITransferNotification* data, IBlockingSocket& dataSocket) {
  const auto send = [&] {
    m_fTransferInProgress = true;
    // Each wait for room in the send queue ends with the server's progress.
    const int timeout = IdleTimeoutSeconds();
    const std::size_t blockSize = static_cast<std::size_t>(BlockSize(m_vBuffer));
    std::size_t count = 0;
    if (data != nullptr) data->OnBlockWanted(m_vBuffer, count);
    while (!m_fAbortTransfer && count != 0) {
      const int toWrite = static_cast<int>(std::min(count, blockSize));
      const long written = dataSocket.Write(m_vBuffer.data(), toWrite, timeout);
      Notify([&](CNotification& o) { o.OnDataSent(m_vBuffer, written); });
      count = 0;
      data->OnBlockWanted(m_vBuffer, count);
    }
    m_fTransferInProgress = false;
  };
  return MovedAllBytes(dataSocket, send);
}

bool CFTPClient::MovedAllBytes(IBlockingSocket& dataSocket, const std::function<void()>& loop) {
  std::string failure;
  if (!RunSocketStep(dataSocket, loop, PELTOOLS_FTP_UNREPORTED, &failure))
    return BrokenTransfer(failure);
  if (!m_fAbortTransfer) return true;
  AbortAfterTransfer(dataSocket);
  return false;
}

// The end of an upload. The last blocks written may still be in the
// kernel's queue, far more than a time-out's worth on a slow link; closing
// and then waiting for the server's reply with the time-out would give up
// on a transfer that is still moving (and the server would keep a cut
// file). So the sending side is half-closed behind those bytes and the
// reply awaited for as long as the server keeps acknowledging them: the wait
// runs from the last progress, not from the last write. A server that takes
// nothing for the idle time-out ends the upload with ABOR.
bool CFTPClient::EndUpload(IBlockingSocket& dataSocket) {
  bool halfClosed = false;
  const auto finish = [&] { halfClosed = HalfClose(dataSocket, TimeoutSeconds()); };
  std::string failure;
  if (!RunSocketStep(dataSocket, finish, PELTOOLS_FTP_UNREPORTED, &failure)) {
    return BrokenTransfer(failure);
  }
  const auto close = [&] { dataSocket.Close(); };
  if (!halfClosed) (void)RunSocketStep(dataSocket, close, PELTOOLS_FTP_SITE);

  const bool answered = AwaitUploadReply(halfClosed ? &dataSocket : nullptr);
  if (halfClosed) (void)RunSocketStep(dataSocket, close, PELTOOLS_FTP_SITE);
  if (!IsConnected()) return false;
  if (!answered) {
    ReportError("No progress of the upload for " + std::to_string(IdleTimeoutSeconds()) +
                    " s: the server took no more data",
                PELTOOLS_FTP_SITE);
    AbortAfterTransfer(dataSocket);
    return false;
  }
  CReply closingReply;
  return GetResponse(closingReply) && closingReply.IsPositiveCompletion();
}

bool CFTPClient::AwaitUploadReply(const IBlockingSocket* queued) {
  using Clock = std::chrono::steady_clock;
  if (!IsConnected()) return false;
  if (!m_qResponseBuffer.empty() || !m_strPartialLine.empty()) return true;
  const auto idle = std::chrono::seconds(IdleTimeoutSeconds());
  const nsSocket::SocketHandle handle =
      queued != nullptr ? static_cast<nsSocket::SocketHandle>(*queued) : 0;
  long left = -1;
  if (handle == 0 || !peltools::platform::unacknowledgedBytes(handle, left)) left = -1;
  auto progress = Clock::now();
  for (;;) {
    // Short rounds, so that progress is seen; readiness ends a round at once.
    const auto wait = WaitReadable(*m_apSckControlConnection, 1);
    if (wait != peltools::platform::SocketWait::TimedOut) return true;
    long now = -1;
    if (left >= 0 && peltools::platform::unacknowledgedBytes(handle, now) && now < left) {
      left = now;
      progress = Clock::now();
    }
    if (Clock::now() - progress >= idle) return false;
  }
}

// Ending a transfer early. The data connection is closed before ABOR goes
// out: a server that does not watch the control connection while it sends
// would otherwise sit blocked on the full data connection and never answer.
// ABOR then draws one or two replies: the transfer command's own (426 when
// cut off, 226 when it had completed) followed by ABOR's, or ABOR's 225
// alone when no transfer had started on the server's side. Both are read,
// so that the next command gets its own reply and not one of these.
void CFTPClient::AbortAfterTransfer(IBlockingSocket& dataSocket) {
  const auto close = [&] { dataSocket.Close(); };
  (void)RunSocketStep(dataSocket, close, PELTOOLS_FTP_UNREPORTED);
  // As Abort() outside a transfer: the request is cleared and ABOR sent.
  m_fAbortTransfer = false;
  CReply first;
  if (!SendCommand("ABOR", first)) return;
  if (std::string(first.Code()) == "225") return;

  // A second reply is expected; a server that sends none costs one time-out
  // here but not the control connection.
  ReadLateReply();
}

void CFTPClient::ReadLateReply() {
  if (!IsConnected()) return;
  bool pending = !m_qResponseBuffer.empty() || !m_strPartialLine.empty();
  if (!pending) {
    const auto wait = WaitReadable(*m_apSckControlConnection, TimeoutSeconds());
    try {
      pending = wait == peltools::platform::SocketWait::Ready ||
                (wait == peltools::platform::SocketWait::Failed &&
                 m_apSckControlConnection->CheckReadability());
    } catch (CBlockingSocketException&) {
      pending = false;
    }
  }
  if (!pending) return;
  CReply late;
  GetResponse(late);
}

}  // namespace nsFTP
