// The socket classes of BlockingSocket.h: CSockAddr's number and
// dotted-text members, the exception's texts, IBlockingSocket's IPv4-only
// defaults of the members for either family, CBlockingSocket over the calls
// of platform/socket.h (each failure thrown as CBlockingSocketException) and
// CHttpBlockingSocket's buffered header lines. The other address conversions
// are in platform/sockaddr.cpp.
#include <peltools/BlockingSocket.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "platform/error.h"
#include "platform/socket.h"

namespace nsSocket {
namespace platform = peltools::platform;

namespace {

// The same swap serves both directions, since applying it twice gives the value back: it turns
// host order into network order and network order into host order. On a little-endian machine port
// 8080, 0x1F90, becomes 0x901F. The shifts work on a promoted int, so the cast is what drops the
// bits above the low 16.
std::uint16_t swapOnLittleEndian(std::uint16_t v) {
  if constexpr (std::endian::native == std::endian::big) return v;
  return static_cast<std::uint16_t>((v >> 8) | (v << 8));
}

// Reverses all four bytes: 0x7F000001 becomes 0x0100007F on a little-endian machine and stays as
// it is on a big-endian one.
std::uint32_t swapOnLittleEndian(std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) return v;
  return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

// A negative int converted straight to size_t would become a huge length, so negative sizes count
// as 0 bytes here.
std::size_t byteCount(int size) {
  return size > 0 ? static_cast<std::size_t>(size) : 0;
}

// FTP's exchanges are small writes that wait for an answer (a command, the
// last bytes of a file, a TLS close notification): held back for the
// acknowledgement of the previous segment, each would cost a delayed
// acknowledgement's time. A socket that is no TCP socket keeps the default.
void SendAtOnce(platform::SocketHandle handle) {
  (void)platform::setNoDelay(handle);
}

}  // namespace

// Definition of the class's constant in the library's binary: a host that
// binds it to a reference needs one there, since a DLL's host cannot make its
// own copy of an imported constant.
constexpr int CHttpBlockingSocket::kReadBufferSize;

// ---- CSockAddr ----------------------------------------------------------------
// The conversions to and from the OS structures are in the platform layer.

CSockAddr::CSockAddr() : CSockAddr(0ul, 0) {}

// Takes address and port in host order and stores both in network order. Where unsigned long has
// 64 bits, the cast keeps the low 32 bits of the address.
CSockAddr::CSockAddr(unsigned long address, unsigned short port)
    : m_family(platform::ipv4Family()),
      m_port(swapOnLittleEndian(static_cast<std::uint16_t>(port))),
      m_address(swapOnLittleEndian(static_cast<std::uint32_t>(address))),
      m_zero{} {}

// Only the port is swapped. The parsed address is stored as it comes, so parseDottedDecimal has to
// deliver network order, the order that IPAddr assumes when it swaps m_address back.
CSockAddr::CSockAddr(const char* dotted, unsigned short port)
    : m_family(platform::ipv4Family()),
      m_port(swapOnLittleEndian(static_cast<std::uint16_t>(port))),
      m_address(platform::parseDottedDecimal(dotted)),
      m_zero{} {}

std::string CSockAddr::DottedDecimal() const {
  return platform::formatDottedDecimal(m_address);
}

unsigned short CSockAddr::Port() const {
  return swapOnLittleEndian(m_port);
}

unsigned long CSockAddr::IPAddr() const {
  return swapOnLittleEndian(m_address);
}

// ---- CBlockingSocketException -------------------------------------------------

CBlockingSocketException::CBlockingSocketException(const char* name)
    : m_nError(platform::lastErrorCode()), m_strMessage(name != nullptr ? name : "") {}

// For callers that already know the code. Code 0 marks failures found by this library, such as a
// time-out or an unsupported family, and GetErrorMessage then leaves the number out. The
// constructor without a code reads the last OS error instead, so it must run before another call
// can change that error.
CBlockingSocketException::CBlockingSocketException(const char* name, int code)
    : m_nError(code), m_strMessage(name != nullptr ? name : "") {}

// Formats through the buffer overload, so a message longer than 511 characters is cut there.
std::string CBlockingSocketException::GetErrorMessage(unsigned int* helpContext) {
  char text[512];
  GetErrorMessage(text, sizeof text, helpContext);
  return text;
}

int CBlockingSocketException::GetErrorMessage(char* text, unsigned int capacity,
                                              unsigned int* /*helpContext*/) {
  if (text == nullptr || capacity == 0) return 1;
  if (m_nError != 0) {
    // The code for programs that read it, the system's words for people.
    std::snprintf(text, capacity, "%s error 0x%08x (%s)", m_strMessage.c_str(),
                  static_cast<unsigned int>(m_nError), platform::errorMessage(m_nError).c_str());
  } else {
    std::snprintf(text, capacity, "%s error", m_strMessage.c_str());
  }
  return 1;
}

// ---- IBlockingSocket: the defaults of the members for either family ---------
// They serve IPv4 through the original members and refuse IPv6, so that an
// implementation written before IPv6 keeps working unchanged.

void IBlockingSocket::CreateFor(const CSocketAddress& address, int type) {
  // The refusal comes before Create, so an IPv6 request leaves the object's socket state
  // untouched.
  if (address.IsIPv6()) throw CBlockingSocketException("Create", 0);
  Create(type);
}

void IBlockingSocket::ConnectTo(const CSocketAddress& address) const {
  if (address.IsIPv6()) throw CBlockingSocketException("Connect", 0);
  const CSockAddr ipv4 = address.ToIPv4();
  Connect(ipv4);
}

void IBlockingSocket::BindTo(const CSocketAddress& address) const {
  if (address.IsIPv6()) throw CBlockingSocketException("Bind", 0);
  const CSockAddr ipv4 = address.ToIPv4();
  Bind(ipv4);
}

// The peer is received in a local IPv4 address and handed over only after success, so peer keeps
// its value when Accept returns false or throws.
bool IBlockingSocket::AcceptFrom(IBlockingSocket& connected, CSocketAddress& peer) const {
  CSockAddr from;
  if (!Accept(connected, from)) return false;
  peer = from;
  return true;
}

CSocketAddress IBlockingSocket::LocalAddress() const {
  CSockAddr local;
  GetSockAddr(local);
  return local;
}

// Throws in every case; an implementation that can name its peer has to override this member.
CSocketAddress IBlockingSocket::PeerAddress() const {
  throw CBlockingSocketException("GetPeerName", 0);
}

// Any family other than IPv6 is answered with exactly one address, the one from GetHostByName. A
// failed lookup leaves as that member's exception, not as an empty list.
std::vector<CSocketAddress> IBlockingSocket::ResolveHost(const char* name, unsigned short port,
                                                         T_enFamily family) {
  if (family == T_enFamily::IPv6) throw CBlockingSocketException("GetHostByName", 0);
  return {CSocketAddress(GetHostByName(name, port))};
}

// ---- CBlockingSocket ----------------------------------------------------------

IBlockingSocket* CreateDefaultBlockingSocketInstance() {
  // The caller owns the returned object.
  return new CBlockingSocket;
}

// The new object takes nothing over from this one; the caller owns it.
IBlockingSocket* CBlockingSocket::CreateInstance() const {
  return new CBlockingSocket;
}

// Handle 0 means "no socket" throughout this class. The member is assigned only after success, so
// a failed Create keeps the former handle. The assignment does not close a handle already held;
// Close or Cleanup has to come first.
void CBlockingSocket::Create(int type) {
  const SocketHandle handle = platform::openSocket(type);
  if (handle == 0) throw CBlockingSocketException("Create");
  m_hSocket = handle;
}

void CBlockingSocket::Connect(const sockaddr* address) const {
  if (!platform::connectSocket(m_hSocket, address)) throw CBlockingSocketException("Connect");
  SendAtOnce(m_hSocket);
}

void CBlockingSocket::Bind(const sockaddr* address) const {
  if (!platform::bindSocket(m_hSocket, address)) throw CBlockingSocketException("Bind");
}

void CBlockingSocket::Listen() const {
  if (!platform::listenSocket(m_hSocket, 5)) throw CBlockingSocketException("Listen");
}

// The counterpart of Close that does not report failure: the result of closing is dropped and the
// handle is forgotten either way. A second call finds handle 0 and does nothing.
void CBlockingSocket::Cleanup() {
  if (m_hSocket == 0) return;
  (void)platform::closeSocket(m_hSocket);
  m_hSocket = 0;
}

bool CBlockingSocket::Accept(IBlockingSocket& connected, sockaddr* peer) const {
  // The OS handle can only be handed to an object of this implementation.
  auto* target = dynamic_cast<CBlockingSocket*>(&connected);
  if (target == nullptr) throw CBlockingSocketException("Accept", 0);
  const SocketHandle handle = platform::acceptSocket(m_hSocket, peer);
  if (handle == 0) {
    if (platform::isInterrupted(platform::lastErrorCode())) return false;
    throw CBlockingSocketException("Accept");
  }
  target->m_hSocket = handle;
  SendAtOnce(handle);
  return true;
}

void CBlockingSocket::Close() {
  if (m_hSocket == 0) return;
  if (platform::closeSocket(m_hSocket)) {
    m_hSocket = 0;
    return;
  }
  // Built directly after the failed close, because its constructor picks up the last OS error; it
  // is thrown only once the handle has been cleared.
  const CBlockingSocketException failure("Close");
  // Linux releases the descriptor even when close() reports an error. Keeping
  // the number would make a later Close or Cleanup close whatever file the
  // number is handed to next.
  m_hSocket = 0;
  throw failure;
}

// May send fewer bytes than asked; the result is the count, and Write loops over it. Only a
// time-out is singled out after the wait. When the wait itself fails, the send is still tried, and
// its own result decides whether an exception follows.
int CBlockingSocket::Send(const char* data, int size, int seconds) const {
  if (platform::waitWritable(m_hSocket, seconds) == platform::SocketWait::TimedOut)
    throw CBlockingSocketException("Send timeout", 0);
  const long sent = platform::sendSome(m_hSocket, data, byteCount(size));
  if (sent < 0) throw CBlockingSocketException("Send");
  return static_cast<int>(sent);
}

// The time limit applies to each round, not to the whole transfer. With size 1000 and a first
// round of 600, the next call sends 400 bytes from data + 600. When a round throws, the number of
// bytes already sent is not reported. A size of 0 or less returns 0 without touching the socket.
int CBlockingSocket::Write(const char* data, int size, int seconds) const {
  int total = 0;
  // A round that finds no room sends nothing and waits again: only the wait
  // for writability can end the loop early, by its time-out.
  while (total < size) total += Send(data + total, size - total, seconds);
  return total;
}

// One read of at most size bytes, often fewer. A result of 0 is returned, not thrown; the HTTP
// readers below take it as the end of the data.
int CBlockingSocket::Receive(char* buffer, int size, int seconds) const {
  if (platform::waitReadable(m_hSocket, seconds) == platform::SocketWait::TimedOut)
    throw CBlockingSocketException("Receive timeout", 0);
  const long received = platform::receiveSome(m_hSocket, buffer, byteCount(size));
  if (received < 0) throw CBlockingSocketException("Receive");
  return static_cast<int>(received);
}

int CBlockingSocket::SendDatagram(const char* data, int size, const sockaddr* to,
                                  int seconds) const {
  if (platform::waitWritable(m_hSocket, seconds) == platform::SocketWait::TimedOut)
    throw CBlockingSocketException("Send timeout", 0);
  const long sent = platform::sendTo(m_hSocket, data, byteCount(size), to);
  if (sent < 0) throw CBlockingSocketException("SendDatagram");
  return static_cast<int>(sent);
}

// Follows the same pattern as Receive, with the sender's address written through from.
int CBlockingSocket::ReceiveDatagram(char* buffer, int size, sockaddr* from, int seconds) const {
  if (platform::waitReadable(m_hSocket, seconds) == platform::SocketWait::TimedOut)
    throw CBlockingSocketException("Receive timeout", 0);
  const long received = platform::receiveFrom(m_hSocket, buffer, byteCount(size), from);
  if (received < 0) throw CBlockingSocketException("ReceiveDatagram");
  return static_cast<int>(received);
}

// Asks for the present state without taking a time limit. A failed poll leaves the switch and
// reaches the throw, so false means only that nothing is readable yet.
bool CBlockingSocket::CheckReadability() const {
  switch (platform::pollReadable(m_hSocket)) {
    case platform::SocketWait::Ready:
      return true;
    case platform::SocketWait::TimedOut:
      return false;
    case platform::SocketWait::Failed:
      break;
  }
  throw CBlockingSocketException("Socket Error");
}

void CBlockingSocket::GetPeerAddr(sockaddr* address) const {
  if (!platform::peerAddress(m_hSocket, address)) throw CBlockingSocketException("GetPeerName");
}

void CBlockingSocket::GetSockAddr(sockaddr* address) const {
  if (!platform::localAddress(m_hSocket, address)) throw CBlockingSocketException("GetSockName");
}

CSockAddr CBlockingSocket::GetHostByName(const char* name, unsigned short port) {
  std::uint32_t address = 0;
  if (!platform::resolveHost(name, address)) throw CBlockingSocketException("GetHostByName");
  // The CSockAddr constructor expects host order and swaps again, so the two swaps cancel and the
  // resolved address is stored unchanged. The port is already in host order and is swapped once,
  // by the constructor.
  return CSockAddr(swapOnLittleEndian(address), port);
}

// The returned pointer refers to m_strHostName and stays usable until the next lookup on this
// object changes that string or the object is destroyed.
const char* CBlockingSocket::GetHostByAddr(const sockaddr* address) {
  if (!platform::reverseLookup(address, m_strHostName))
    throw CBlockingSocketException("GetHostByAddr");
  return m_strHostName.c_str();
}

// Like Create, but the address decides the family of the socket, so pass the address that
// ConnectTo or BindTo will use later.
void CBlockingSocket::CreateFor(const CSocketAddress& address, int type) {
  const SocketHandle handle = platform::openSocketFor(address, type);
  if (handle == 0) throw CBlockingSocketException("Create");
  m_hSocket = handle;
}

void CBlockingSocket::ConnectTo(const CSocketAddress& address) const {
  if (!platform::connectSocketTo(m_hSocket, address)) throw CBlockingSocketException("Connect");
  SendAtOnce(m_hSocket);
}

void CBlockingSocket::BindTo(const CSocketAddress& address) const {
  if (!platform::bindSocketTo(m_hSocket, address)) throw CBlockingSocketException("Bind");
}

bool CBlockingSocket::AcceptFrom(IBlockingSocket& connected, CSocketAddress& peer) const {
  auto* target = dynamic_cast<CBlockingSocket*>(&connected);
  if (target == nullptr) throw CBlockingSocketException("Accept", 0);
  const SocketHandle handle = platform::acceptSocketFrom(m_hSocket, peer);
  if (handle == 0) {
    if (platform::isInterrupted(platform::lastErrorCode())) return false;
    throw CBlockingSocketException("Accept");
  }
  target->m_hSocket = handle;
  SendAtOnce(handle);
  return true;
}

CSocketAddress CBlockingSocket::LocalAddress() const {
  CSocketAddress address;
  if (!platform::localAddressOf(m_hSocket, address)) throw CBlockingSocketException("GetSockName");
  return address;
}

CSocketAddress CBlockingSocket::PeerAddress() const {
  CSocketAddress address;
  if (!platform::peerAddressOf(m_hSocket, address)) throw CBlockingSocketException("GetPeerName");
  return address;
}

// Unlike the interface's default, this can return several addresses and serves IPv6 as well.
std::vector<CSocketAddress> CBlockingSocket::ResolveHost(const char* name, unsigned short port,
                                                         T_enFamily family) {
  std::vector<CSocketAddress> addresses;
  if (!platform::resolveHostAll(name, port, family, addresses))
    throw CBlockingSocketException("GetHostByName");
  return addresses;
}

// ---- CHttpBlockingSocket ------------------------------------------------------

CHttpBlockingSocket::CHttpBlockingSocket() : m_pReadBuf(new char[kReadBufferSize]) {}

// Gives the copy a buffer of its own with the bytes received but not yet consumed. Only the first
// m_nReadBuf bytes are copied; the remainder of the new buffer is uninitialised and must not be
// read before Receive fills it.
CHttpBlockingSocket::CHttpBlockingSocket(const CHttpBlockingSocket& other)
    : CBlockingSocket(other), m_pReadBuf(new char[kReadBufferSize]), m_nReadBuf(other.m_nReadBuf) {
  std::memcpy(m_pReadBuf.get(), other.m_pReadBuf.get(), static_cast<std::size_t>(m_nReadBuf));
}

CHttpBlockingSocket& CHttpBlockingSocket::operator=(const CHttpBlockingSocket& other) {
  // Without this check, self-assignment would call memcpy with overlapping ranges, which is
  // undefined. No reallocation is needed below, since every read buffer has kReadBufferSize bytes.
  if (this == &other) return *this;
  CBlockingSocket::operator=(other);
  std::memcpy(m_pReadBuf.get(), other.m_pReadBuf.get(), static_cast<std::size_t>(other.m_nReadBuf));
  m_nReadBuf = other.m_nReadBuf;
  return *this;
}

CHttpBlockingSocket::~CHttpBlockingSocket() = default;

IBlockingSocket* CHttpBlockingSocket::CreateInstance() const {
  return new CHttpBlockingSocket;
}

// Returns the next line with its line feed, and a carriage return if there is one. Bytes received
// beyond the line stay at the front of the read buffer for the next call or for ReadHttpResponse.
// With "A: b\r\nC" buffered and size 80, the result is 6 and "C" remains.
int CHttpBlockingSocket::ReadHttpHeaderLine(char* line, int size, int seconds) {
  char* const buffer = m_pReadBuf.get();
  // Bytes left from an earlier read are searched first, so a line that is already complete needs
  // no Receive, which could wait or time out.
  auto* lineFeed =
      static_cast<char*>(std::memchr(buffer, '\n', static_cast<std::size_t>(m_nReadBuf)));
  while (lineFeed == nullptr) {
    const int room = kReadBufferSize - m_nReadBuf;
    // A full buffer without a line feed: the line can never be completed.
    if (room <= 0) throw CBlockingSocketException("ReadHeaderLine", 0);
    const int received = Receive(buffer + m_nReadBuf, room, seconds);
    // The connection ended before the line feed came; an unfinished line is reported as an error,
    // not returned.
    if (received <= 0) throw CBlockingSocketException("ReadHeaderLine", 0);
    // Only the new bytes are searched, as the earlier ones held no line feed. m_nReadBuf is still
    // the offset of the new bytes here, so it may grow only after the search.
    lineFeed = static_cast<char*>(
        std::memchr(buffer + m_nReadBuf, '\n', static_cast<std::size_t>(received)));
    m_nReadBuf += received;
  }

  const int lineLength = static_cast<int>(lineFeed - buffer) + 1;
  int copied = 0;
  // One byte is kept for the terminator: size 4 yields "A: " from "A: b\r\n" and returns 3. With a
  // null line or no size nothing is copied and the result is 0, yet the line is still consumed,
  // which allows skipping it.
  if (line != nullptr && size > 0) {
    copied = std::min(lineLength, size - 1);
    std::memcpy(line, buffer, static_cast<std::size_t>(copied));
    line[copied] = '\0';
  }
  // The whole line leaves the buffer, including what did not fit.
  std::memmove(buffer, buffer + lineLength, static_cast<std::size_t>(m_nReadBuf - lineLength));
  m_nReadBuf -= lineLength;
  return copied;
}

// Reads raw bytes and adds no terminator. It begins with what ReadHttpHeaderLine received past the
// last header line; reading directly with Receive would miss those bytes.
int CHttpBlockingSocket::ReadHttpResponse(char* buffer, int size, int seconds) {
  if (buffer == nullptr || size <= 0) return 0;
  char* const held = m_pReadBuf.get();
  // Only what fits is taken from the read buffer; the rest waits there for the
  // next read.
  int total = std::min(m_nReadBuf, size);
  std::memcpy(buffer, held, static_cast<std::size_t>(total));
  // The ranges can overlap, hence memmove; it must run before m_nReadBuf is reduced, because the
  // length is computed from the old count.
  std::memmove(held, held + total, static_cast<std::size_t>(m_nReadBuf - total));
  m_nReadBuf -= total;
  // Continues until size bytes are there or the data ends, so a result below size means the end
  // was reached. A time-out leaves through Receive's exception instead. Later bytes go straight
  // into the caller's buffer, at most kReadBufferSize per call.
  while (total < size) {
    const int received = Receive(buffer + total, std::min(size - total, kReadBufferSize), seconds);
    if (received <= 0) break;
    total += received;
  }
  return total;
}

}  // namespace nsSocket
