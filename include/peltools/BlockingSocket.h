// Blocking sockets (IPv4, and IPv6 through the members taking CSocketAddress)
// with per-call time-outs in whole seconds.
//
// IBlockingSocket is what the FTP client talks to, so a host can hand it any
// implementation; CBlockingSocket is the library's own, CHttpBlockingSocket adds
// buffered reading of HTTP header lines. Every failure of an OS socket call is
// thrown as CBlockingSocketException (by value) naming the failed operation.
//
// The address structures sockaddr and sockaddr_in are the operating system's
// (<netinet/in.h> on Linux, <winsock2.h> on Windows). This header only declares
// them; a host that builds or reads them includes the system header itself.
#pragma once

#include <peltools/Export.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sockaddr;
struct sockaddr_in;

namespace nsSocket {

/// The OS socket handle as the interface shows it; 0 means "no socket open".
using SocketHandle = std::uint64_t;

/// Socket types for Create (the values of SOCK_STREAM and SOCK_DGRAM).
inline constexpr int kStreamSocket = 1;
inline constexpr int kDatagramSocket = 2;

/// One IPv4 socket address, laid out exactly as the OS's sockaddr_in (family,
/// port, address, eight zero bytes), port and address in network byte order.
///   CSockAddr("10.1.2.3", 21).Port()          => 21
///   CSockAddr("10.1.2.3", 21).IPAddr()        => 0x0A010203
///   CSockAddr(0x7F000001, 80).DottedDecimal() => "127.0.0.1"
///   CSockAddr("no.address", 21).IPAddr()      => 0xFFFFFFFF
class PELTOOLS_API CSockAddr {
 public:
  /// Family IPv4, port 0, address 0.0.0.0.
  CSockAddr();
  /// address and port in host byte order.
  CSockAddr(unsigned long address, unsigned short port);
  /// dotted: an IPv4 address in dotted text, read by the classic rules of
  /// inet_addr ("127.1" is 127.0.0.1, "10.1.2" is 10.1.0.2, octal and hex
  /// parts, a blank ends the address); text that does not parse (null
  /// included) gives the all-ones address 255.255.255.255.
  CSockAddr(const char* dotted, unsigned short port);
  CSockAddr(const sockaddr& address);     // NOLINT: converts like the OS structure
  CSockAddr(const sockaddr_in& address);  // NOLINT
  CSockAddr(const CSockAddr&) = default;

  CSockAddr& operator=(const CSockAddr&) = default;
  CSockAddr& operator=(const sockaddr& address);
  CSockAddr& operator=(const sockaddr_in& address);

  /// The address as dotted-decimal text: "10.1.2.3".
  std::string DottedDecimal() const;
  /// The port in host byte order.
  unsigned short Port() const;
  /// The address in host byte order: 10.1.2.3 => 0x0A010203.
  unsigned long IPAddr() const;

  /// A copy as the OS's generic address structure.
  operator sockaddr() const;  // NOLINT
  /// Pointers to this object, which is laid out as sockaddr_in.
  operator sockaddr*();                 // NOLINT
  operator const sockaddr*() const;     // NOLINT
  operator sockaddr_in*();              // NOLINT
  operator const sockaddr_in*() const;  // NOLINT

 private:
  std::uint16_t m_family;
  std::uint16_t m_port;     // network byte order
  std::uint32_t m_address;  // network byte order
  unsigned char m_zero[8];
};

/// Which addresses a look-up or connection may use.
enum class T_enFamily {
  Any = 0,   // IPv4 addresses first, then IPv6
  IPv4 = 4,  // IPv4 only
  IPv6 = 6,  // IPv6 only
};

/// One IPv4 or IPv6 socket address with its port, laid out as the OS's
/// sockaddr_in or sockaddr_in6 (Data() and Size() hand it to the OS).
///   CSocketAddress::FromText("::1", 21, a)   => true, a.IsIPv6(), a.Text() "::1"
///   CSocketAddress(CSockAddr("10.1.2.3", 21)).ToString() => "10.1.2.3:21"
///   an IPv6 address of port 21:   ToString() => "[::1]:21"
class PELTOOLS_API CSocketAddress {
 public:
  /// Bytes of the largest address held (sockaddr_in6).
  static constexpr std::size_t kCapacity = 28;

  /// IPv4 0.0.0.0, port 0.
  CSocketAddress();
  /// The same IPv4 address and port.
  CSocketAddress(const CSockAddr& ipv4);  // NOLINT: every IPv4 address is one
  CSocketAddress(const CSocketAddress&) = default;
  CSocketAddress& operator=(const CSocketAddress&) = default;

  /// A numeric address ("10.1.2.3", "::1", "fe80::1%eth0"; no names, no
  /// brackets) with port; false, address untouched, when text is not one.
  static bool FromText(const std::string& text, unsigned short port, CSocketAddress& address);
  /// The wildcard address of family (IPv4 for Any) with port.
  static CSocketAddress AnyAddress(T_enFamily family, unsigned short port = 0);
  /// size bytes of an OS address structure (sockaddr_in or sockaddr_in6);
  /// false for another family or a short size.
  static bool FromOs(const void* data, std::size_t size, CSocketAddress& address);

  /// T_enFamily::IPv4 or T_enFamily::IPv6.
  T_enFamily Family() const;
  bool IsIPv6() const { return Family() == T_enFamily::IPv6; }
  /// Port in host byte order.
  unsigned short Port() const;
  void SetPort(unsigned short port);
  /// The address without port: "127.0.0.1", "::1".
  std::string Text() const;
  /// With port: "127.0.0.1:21", "[::1]:21".
  std::string ToString() const;
  /// Same host, ports aside; an IPv4-mapped IPv6 address (::ffff:a.b.c.d)
  /// is the same host as the IPv4 address a.b.c.d.
  bool SameHost(const CSocketAddress& other) const;
  /// The IPv4 form (a mapped IPv6 address unmapped); 0.0.0.0 with the port
  /// for any other IPv6 address.
  CSockAddr ToIPv4() const;

  /// The OS structure and its size (16 for IPv4, 28 for IPv6).
  const void* Data() const { return m_bytes; }
  void* Data() { return m_bytes; }
  std::size_t Size() const;

 private:
  alignas(8) unsigned char m_bytes[kCapacity];
};

/// The one exception of the socket layer: the failed operation's name and the
/// OS's last socket error at the moment the exception was built (0 for a
/// time-out, which is not an OS error).
class PELTOOLS_API CBlockingSocketException {
 public:
  /// Stores name and the calling thread's last socket error.
  explicit CBlockingSocketException(const char* name);
  /// Stores name and the given code (0: no OS error behind the failure).
  CBlockingSocketException(const char* name, int code);
  CBlockingSocketException(const CBlockingSocketException&) = default;
  CBlockingSocketException& operator=(const CBlockingSocketException&) = default;

  /// The message built in a 512-byte buffer, as the other overload writes it.
  ///   ("Receive timeout", 0)   => "Receive timeout error"
  ///   ("Connect", 111)         => "Connect error 0x0000006f (Connection refused)"
  ///   ("Connect", 10061)       => "Connect error 0x0000274d (No connection could
  ///                                be made because the target machine actively
  ///                                refused it.)" on Windows
  virtual std::string GetErrorMessage(unsigned int* helpContext = nullptr);
  /// Writes "<name> error 0x<code as 8 hex digits> (<the system's text for
  /// the code, UTF-8>)" (code not 0) or "<name> error" (code 0) into text,
  /// cut to capacity − 1 characters and
  /// zero-terminated (nothing is written when text is null or capacity 0).
  /// Returns 1. helpContext is not used.
  virtual int GetErrorMessage(char* text, unsigned int capacity,
                              unsigned int* helpContext = nullptr);
  virtual ~CBlockingSocketException() = default;

  /// The OS error code recorded (0 for time-outs and the layer's own checks).
  int GetErrorCode() const { return m_nError; }
  /// The operation's name: "Receive timeout".
  const std::string& GetOperation() const { return m_strMessage; }

 private:
  int m_nError;
  std::string m_strMessage;
};

/// The socket interface of the FTP client. The order of the virtual operations
/// is part of the binary interface and must not change.
class PELTOOLS_API IBlockingSocket {
 public:
  virtual ~IBlockingSocket() = default;

  /// A new socket object of the same implementation, no socket open, owned by
  /// the caller.
  virtual IBlockingSocket* CreateInstance() const = 0;
  /// Opens an IPv4 socket of type kStreamSocket or kDatagramSocket.
  virtual void Create(int type = kStreamSocket) = 0;
  virtual void Connect(const sockaddr* address) const = 0;
  virtual void Bind(const sockaddr* address) const = 0;
  virtual void Listen() const = 0;
  /// Closes the socket, if one is open, ignoring every error. Never throws.
  virtual void Cleanup() = 0;
  /// Waits for a connection and hands it to connected (peer receives the
  /// remote address, 16 bytes). False, without throwing, when a signal
  /// interrupted the wait.
  virtual bool Accept(IBlockingSocket& connected, sockaddr* peer) const = 0;
  /// Closes an open socket; does nothing when none is open.
  virtual void Close() = 0;
  /// Sends all size bytes; each wait for writability has the full time-out.
  virtual int Write(const char* data, int size, int seconds) const = 0;
  /// One receive of at most size bytes after waiting at most seconds for data;
  /// 0 when the peer closed the connection.
  virtual int Receive(char* buffer, int size, int seconds) const = 0;
  virtual void GetSockAddr(sockaddr* address) const = 0;
  /// The OS handle, 0 when no socket is open.
  virtual operator SocketHandle() const = 0;  // NOLINT
  /// True when data (or the peer's close) can be read at once.
  virtual bool CheckReadability() const = 0;
  /// The first IPv4 address of the named host, with port (host byte order).
  virtual CSockAddr GetHostByName(const char* name, unsigned short port = 0) = 0;
  /// Reverse look-up; the name stays valid until the next look-up on this
  /// object.
  virtual const char* GetHostByAddr(const sockaddr* address) = 0;

  // ---- IPv4 and IPv6 ------------------------------------------------------
  // Added after the sixteen slots above, whose order stays. Each has a
  // default that serves IPv4 addresses through the members above, so an
  // implementation written for IPv4 only keeps working and refuses IPv6
  // (throwing the operation's exception with code 0).

  /// Opens a socket of type in the family of address.
  virtual void CreateFor(const CSocketAddress& address, int type = kStreamSocket);
  virtual void ConnectTo(const CSocketAddress& address) const;
  virtual void BindTo(const CSocketAddress& address) const;
  /// As Accept, with the peer's address of either family.
  virtual bool AcceptFrom(IBlockingSocket& connected, CSocketAddress& peer) const;
  /// The local address of the socket ("GetSockName").
  virtual CSocketAddress LocalAddress() const;
  /// The remote address of the connection ("GetPeerName"); the default has
  /// no way to learn it and throws.
  virtual CSocketAddress PeerAddress() const;
  /// Every address of the named host (or numeric address) in family, with
  /// port; for Any the IPv4 addresses come first. Throws "GetHostByName"
  /// when there is none. The default gives GetHostByName's one address.
  virtual std::vector<CSocketAddress> ResolveHost(const char* name, unsigned short port = 0,
                                                  T_enFamily family = T_enFamily::Any);
};

/// A new CBlockingSocket without an open socket, owned by the caller.
PELTOOLS_API IBlockingSocket* CreateDefaultBlockingSocketInstance();

/// The library's socket implementation. The destructor does not close the
/// socket: owners call Close or Cleanup. Copies share the handle value.
/// Messages of the exceptions thrown: "Create", "Connect", "Bind", "Listen",
/// "Accept", "Close", "Send timeout", "Send", "Receive timeout", "Receive",
/// "SendDatagram", "ReceiveDatagram", "Socket Error", "GetPeerName",
/// "GetSockName", "GetHostByName", "GetHostByAddr".
class PELTOOLS_API CBlockingSocket : public IBlockingSocket {
 public:
  CBlockingSocket() = default;
  CBlockingSocket(const CBlockingSocket&) = default;
  CBlockingSocket& operator=(const CBlockingSocket&) = default;
  ~CBlockingSocket() override = default;

  IBlockingSocket* CreateInstance() const override;
  void Create(int type = kStreamSocket) override;
  void Connect(const sockaddr* address) const override;
  void Bind(const sockaddr* address) const override;
  /// Listens with a backlog of 5.
  void Listen() const override;
  void Cleanup() override;
  /// connected must be a CBlockingSocket (or derived); another implementation
  /// cannot take the OS handle and makes Accept throw "Accept".
  bool Accept(IBlockingSocket& connected, sockaddr* peer) const override;
  /// On failure throws "Close" and keeps the handle.
  void Close() override;
  int Write(const char* data, int size, int seconds) const override;
  int Receive(char* buffer, int size, int seconds) const override;
  void GetSockAddr(sockaddr* address) const override;
  operator SocketHandle() const override { return m_hSocket; }  // NOLINT
  bool CheckReadability() const override;
  CSockAddr GetHostByName(const char* name, unsigned short port = 0) override;
  const char* GetHostByAddr(const sockaddr* address) override;
  void CreateFor(const CSocketAddress& address, int type = kStreamSocket) override;
  void ConnectTo(const CSocketAddress& address) const override;
  void BindTo(const CSocketAddress& address) const override;
  /// connected must be a CBlockingSocket (or derived), as for Accept.
  bool AcceptFrom(IBlockingSocket& connected, CSocketAddress& peer) const override;
  CSocketAddress LocalAddress() const override;
  CSocketAddress PeerAddress() const override;
  std::vector<CSocketAddress> ResolveHost(const char* name, unsigned short port = 0,
                                          T_enFamily family = T_enFamily::Any) override;

  /// Waits for writability (at most seconds), then sends once; returns the
  /// bytes sent, which may be fewer than size.
  int Send(const char* data, int size, int seconds) const;
  int SendDatagram(const char* data, int size, const sockaddr* to, int seconds) const;
  int ReceiveDatagram(char* buffer, int size, sockaddr* from, int seconds) const;
  void GetPeerAddr(sockaddr* address) const;

 private:
  SocketHandle m_hSocket = 0;
  // Storage of the last reverse look-up's name.
  std::string m_strHostName;
};

/// A socket that reads HTTP header lines through a read buffer of 1000 bytes.
class PELTOOLS_API CHttpBlockingSocket : public CBlockingSocket {
 public:
  static constexpr int kReadBufferSize = 1000;

  CHttpBlockingSocket();
  CHttpBlockingSocket(const CHttpBlockingSocket& other);
  CHttpBlockingSocket& operator=(const CHttpBlockingSocket& other);
  ~CHttpBlockingSocket() override;

  /// A new CHttpBlockingSocket without an open socket.
  IBlockingSocket* CreateInstance() const override;

  /// One line up to and including its line feed, zero-terminated into line.
  /// A line of size characters or more is cut to size − 1 and the rest of it
  /// is dropped. Returns the characters copied. Throws "ReadHeaderLine" when
  /// the peer closes first or a line does not fit the read buffer.
  ///   buffered "A: 1\r\nB: 2\r\n", size 100 => "A: 1\r\n" (6), then "B: 2\r\n"
  ///   a 300-character line, size 100       => its first 99 characters (99)
  int ReadHttpHeaderLine(char* line, int size, int seconds);

  /// Fills buffer with at most size bytes: first what the read buffer holds,
  /// then further receives until the peer closes or size bytes are there.
  /// Buffered bytes that do not fit stay buffered for the next read.
  ///   buffered "abcdef", size 4 => "abcd" (4); the next call starts with "ef"
  int ReadHttpResponse(char* buffer, int size, int seconds);

 private:
  std::unique_ptr<char[]> m_pReadBuf;
  std::int32_t m_nReadBuf = 0;
};

}  // namespace nsSocket
