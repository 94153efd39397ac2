// Socket calls of the library (IPv4, and IPv6 through the calls taking
// nsSocket::CSocketAddress).
//
// Handles are the OS descriptors as unsigned 64-bit values; 0 means "none".
// Every handle the layer hands out is close-on-exec and never below 3, so 0
// cannot be a live socket and no socket is mistaken for a standard stream.
// Functions that fail leave the OS error for lastErrorCode() (platform/error.h).
// Address arguments point to 16 bytes laid out as the OS's sockaddr_in.
//
// The conversions of nsSocket::CSockAddr to and from the OS's address
// structures are defined with the implementation of this header, the one place
// that sees those structures.
#pragma once

#include <peltools/BlockingSocket.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace peltools::platform {

using SocketHandle = std::uint64_t;

/// Outcome of waiting for a socket.
enum class SocketWait { Ready, TimedOut, Failed };

/// Size of the IPv4 address structure the address arguments point to.
inline constexpr std::size_t kSocketAddressSize = 16;

/// Opens an IPv4 socket of type 1 (stream) or 2 (datagram), protocol 0.
/// 0 on failure.
[[nodiscard]] SocketHandle openSocket(int type);

/// Closes the descriptor. False on failure (Linux releases the descriptor
/// even then).
[[nodiscard]] bool closeSocket(SocketHandle socket);

/// Connects to address. A signal that interrupts the connect does not fail
/// it: the layer waits for the connection to complete.
[[nodiscard]] bool connectSocket(SocketHandle socket, const void* address);
[[nodiscard]] bool bindSocket(SocketHandle socket, const void* address);
[[nodiscard]] bool listenSocket(SocketHandle socket, int backlog);

/// Waits for and accepts a connection; the peer's address is written to peer
/// (16 bytes) when peer is not null. 0 on failure; an interrupted wait is a
/// failure with isInterrupted(lastErrorCode()) true.
[[nodiscard]] SocketHandle acceptSocket(SocketHandle socket, void* peer);

/// True when code is the OS error of a call interrupted by a signal.
[[nodiscard]] bool isInterrupted(int code);

/// Waits at most seconds (negative counts as 0) until the socket can be read
/// (or written). A signal does not shorten the wait. After TimedOut the last
/// error is 0.
[[nodiscard]] SocketWait waitReadable(SocketHandle socket, int seconds);
[[nodiscard]] SocketWait waitWritable(SocketHandle socket, int seconds);

/// Whether data (or the peer's close, or an error) can be read at once.
/// Ready, TimedOut (nothing to read) or Failed (an invalid handle).
[[nodiscard]] SocketWait pollReadable(SocketHandle socket);

/// One send without SIGPIPE that does not wait for room: the bytes that fit
/// into the send buffer now (0 when none did), or −1.
[[nodiscard]] long sendSome(SocketHandle socket, const char* data, std::size_t size);
/// One receive; the bytes received, 0 when the peer closed, or −1.
[[nodiscard]] long receiveSome(SocketHandle socket, char* buffer, std::size_t size);
[[nodiscard]] long sendTo(SocketHandle socket, const char* data, std::size_t size,
                          const void* address);
/// from receives the sender's address (16 bytes) when not null.
[[nodiscard]] long receiveFrom(SocketHandle socket, char* buffer, std::size_t size, void* from);

/// Sends small writes at once instead of holding them back for a round trip
/// (TCP_NODELAY). False when the socket is no TCP socket or the OS refuses.
[[nodiscard]] bool setNoDelay(SocketHandle socket);

/// Ends the sending direction of a connected stream socket (the peer reads
/// its end after the bytes already written); reading goes on.
[[nodiscard]] bool shutdownSending(SocketHandle socket);

/// The bytes written to the stream socket that the peer has not yet
/// acknowledged (sent or still queued). False where the OS cannot tell.
[[nodiscard]] bool unacknowledgedBytes(SocketHandle socket, long& bytes);

/// The local / remote address of the socket, written to address (16 bytes).
[[nodiscard]] bool localAddress(SocketHandle socket, void* address);
[[nodiscard]] bool peerAddress(SocketHandle socket, void* address);

/// The first IPv4 address of name, in network byte order. False when the name
/// does not resolve; the last error then names the cause (ENXIO for an
/// unknown name).
[[nodiscard]] bool resolveHost(const char* name, std::uint32_t& addressNetworkOrder);

/// The host name of an IPv4 address (the 16-byte structure); false when the
/// address has no name.
[[nodiscard]] bool reverseLookup(const void* address, std::string& name);

/// Dotted text to an address in network byte order, read as inet_addr reads
/// it; text that does not parse gives 0xFFFFFFFF.
///   "10.1.2.3" => bytes 10 1 2 3;  "127.1" => 127 0 0 1;  "10.1.2" => 10 1 0 2
///   "0x7f.1" => 127 0 0 1;  "10.0.0.1 x" => 10 0 0 1 (a blank ends it)
[[nodiscard]] std::uint32_t parseDottedDecimal(const char* text);

/// An address in network byte order as dotted-decimal text.
[[nodiscard]] std::string formatDottedDecimal(std::uint32_t addressNetworkOrder);

/// The OS's IPv4 address family value (AF_INET).
[[nodiscard]] std::uint16_t ipv4Family();

// ---- Either family ------------------------------------------------------------
// Addresses are nsSocket::CSocketAddress values (IPv4 or IPv6); these calls
// use the family of the address they are given.

/// Opens a socket of type in the family of like (IPv6 sockets take IPv6
/// only, never IPv4-mapped traffic). 0 on failure.
[[nodiscard]] SocketHandle openSocketFor(const nsSocket::CSocketAddress& like, int type);
/// As connectSocket, for an address of either family.
[[nodiscard]] bool connectSocketTo(SocketHandle socket, const nsSocket::CSocketAddress& address);
[[nodiscard]] bool bindSocketTo(SocketHandle socket, const nsSocket::CSocketAddress& address);
/// As acceptSocket; peer gets the remote address of either family.
[[nodiscard]] SocketHandle acceptSocketFrom(SocketHandle socket, nsSocket::CSocketAddress& peer);
/// The local / remote address of the socket, of either family.
[[nodiscard]] bool localAddressOf(SocketHandle socket, nsSocket::CSocketAddress& address);
[[nodiscard]] bool peerAddressOf(SocketHandle socket, nsSocket::CSocketAddress& address);
/// Every address of name in family (IPv4 first for Any), with port, without
/// repeats. False when there is none; the last error then names the cause.
[[nodiscard]] bool resolveHostAll(const char* name, unsigned short port,
                                  nsSocket::T_enFamily family,
                                  std::vector<nsSocket::CSocketAddress>& addresses);

}  // namespace peltools::platform
