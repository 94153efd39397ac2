// The socket address types of the public interface, CSockAddr (IPv4, laid
// out as sockaddr_in) and CSocketAddress (IPv4 or IPv6): their conversions,
// parsing and formatting. The OS structures they wrap are the same on both
// systems, so one file serves both socket layers.
#include <peltools/BlockingSocket.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/win32/Wide.h"
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// CSockAddr is laid out as sockaddr_in; these are its conversions to and from
// the OS structures, which only this file and the
// socket layer of each system see.
namespace nsSocket {

static_assert(sizeof(CSockAddr) == sizeof(sockaddr_in));
static_assert(offsetof(sockaddr_in, sin_family) == 0 && offsetof(sockaddr_in, sin_port) == 2 &&
              offsetof(sockaddr_in, sin_addr) == 4);

CSockAddr::CSockAddr(const sockaddr& address) {
  std::memcpy(this, &address, sizeof(sockaddr_in));
}

CSockAddr::CSockAddr(const sockaddr_in& address) {
  std::memcpy(this, &address, sizeof(sockaddr_in));
}

CSockAddr& CSockAddr::operator=(const sockaddr& address) {
  std::memcpy(this, &address, sizeof(sockaddr_in));
  return *this;
}

CSockAddr& CSockAddr::operator=(const sockaddr_in& address) {
  std::memcpy(this, &address, sizeof(sockaddr_in));
  return *this;
}

CSockAddr::operator sockaddr() const {
  sockaddr copy;
  std::memcpy(&copy, this, sizeof copy);
  return copy;
}

CSockAddr::operator sockaddr*() {
  return reinterpret_cast<sockaddr*>(this);
}
CSockAddr::operator const sockaddr*() const {
  return reinterpret_cast<const sockaddr*>(this);
}
CSockAddr::operator sockaddr_in*() {
  return reinterpret_cast<sockaddr_in*>(this);
}
CSockAddr::operator const sockaddr_in*() const {
  return reinterpret_cast<const sockaddr_in*>(this);
}

}  // namespace nsSocket

// CSocketAddress holds a sockaddr_in or a sockaddr_in6.
namespace nsSocket {

static_assert(sizeof(sockaddr_in6) == CSocketAddress::kCapacity);

// Definitions of the class's constants in the library's binary: a host that
// binds one to a reference (std::min, a test's EXPECT_EQ) needs one there,
// since a DLL's host cannot make its own copy of an imported constant.
constexpr std::size_t CSocketAddress::kCapacity;
static_assert(alignof(sockaddr_in6) <= 8);

namespace {

const sockaddr_in6* AsIn6(const void* bytes) {
  return static_cast<const sockaddr_in6*>(bytes);
}
const sockaddr_in* AsIn(const void* bytes) {
  return static_cast<const sockaddr_in*>(bytes);
}

// The IPv4 address (network order) an IPv4 or IPv4-mapped IPv6 address
// names; false for any other IPv6 address.
bool ipv4Of(const CSocketAddress& a, std::uint32_t& address) {
  if (!a.IsIPv6()) {
    address = AsIn(a.Data())->sin_addr.s_addr;
    return true;
  }
  const in6_addr& six = AsIn6(a.Data())->sin6_addr;
  if (!IN6_IS_ADDR_V4MAPPED(&six)) return false;
  std::memcpy(&address, six.s6_addr + 12, 4);
  return true;
}

}  // namespace

CSocketAddress::CSocketAddress() : m_bytes{} {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  std::memcpy(m_bytes, &a, sizeof a);
}

CSocketAddress::CSocketAddress(const CSockAddr& ipv4) : m_bytes{} {
  std::memcpy(m_bytes, static_cast<const sockaddr_in*>(ipv4), sizeof(sockaddr_in));
}

bool CSocketAddress::FromText(const std::string& text, unsigned short port,
                              CSocketAddress& address) {
#ifdef _WIN32
  if (!peltools::platform::win32::startSockets()) return false;
#endif
  if (text.find(':') == std::string::npos) {
    // Dotted quads only: not the short forms ("1.2.3") inet_aton would take.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (::inet_pton(AF_INET, text.c_str(), &a.sin_addr) != 1) return false;
    return FromOs(&a, sizeof a, address);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  // Windows' getaddrinfo also takes a bracketed "[::1]", which is a URL's
  // form, not an address; glibc's refuses it.
  if (text.empty() || text.find('\0') != std::string::npos ||
      text.find_first_of("[]") != std::string::npos ||
      ::getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0)
    return false;
  CSocketAddress parsed;
  const bool ok = found != nullptr && found->ai_addr != nullptr &&
                  FromOs(found->ai_addr, found->ai_addrlen, parsed);
  ::freeaddrinfo(found);
  if (!ok) return false;
  parsed.SetPort(port);
  address = parsed;
  return true;
}

CSocketAddress CSocketAddress::AnyAddress(T_enFamily family, unsigned short port) {
  CSocketAddress address;
  if (family == T_enFamily::IPv6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    std::memcpy(address.m_bytes, &a, sizeof a);
  }
  address.SetPort(port);
  return address;
}

bool CSocketAddress::FromOs(const void* data, std::size_t size, CSocketAddress& address) {
  using Family = decltype(sockaddr::sa_family);
  if (data == nullptr || size < sizeof(Family)) return false;
  Family family = 0;
  std::memcpy(&family, static_cast<const char*>(data) + offsetof(sockaddr, sa_family),
              sizeof family);
  CSocketAddress copy;
  if (family == AF_INET && size >= sizeof(sockaddr_in)) {
    std::memset(copy.m_bytes, 0, kCapacity);
    std::memcpy(copy.m_bytes, data, sizeof(sockaddr_in));
  } else if (family == AF_INET6 && size >= sizeof(sockaddr_in6)) {
    std::memcpy(copy.m_bytes, data, sizeof(sockaddr_in6));
  } else {
    return false;
  }
  address = copy;
  return true;
}

T_enFamily CSocketAddress::Family() const {
  return AsIn(m_bytes)->sin_family == AF_INET6 ? T_enFamily::IPv6 : T_enFamily::IPv4;
}

unsigned short CSocketAddress::Port() const {
  return ntohs(IsIPv6() ? AsIn6(m_bytes)->sin6_port : AsIn(m_bytes)->sin_port);
}

void CSocketAddress::SetPort(unsigned short port) {
  if (IsIPv6()) {
    reinterpret_cast<sockaddr_in6*>(m_bytes)->sin6_port = htons(port);
  } else {
    reinterpret_cast<sockaddr_in*>(m_bytes)->sin_port = htons(port);
  }
}

std::string CSocketAddress::Text() const {
  char text[INET6_ADDRSTRLEN] = {0};
  const void* address = IsIPv6() ? static_cast<const void*>(&AsIn6(m_bytes)->sin6_addr)
                                 : static_cast<const void*>(&AsIn(m_bytes)->sin_addr);
  if (::inet_ntop(IsIPv6() ? AF_INET6 : AF_INET, address, text, sizeof text) == nullptr)
    return std::string();
  return text;
}

std::string CSocketAddress::ToString() const {
  // Appended piece by piece: GCC 12 misreads "[" + text (-Wrestrict).
  std::string shown;
  if (IsIPv6()) shown.push_back('[');
  shown.append(Text());
  if (IsIPv6()) shown.push_back(']');
  shown.push_back(':');
  shown.append(std::to_string(Port()));
  return shown;
}

bool CSocketAddress::SameHost(const CSocketAddress& other) const {
  std::uint32_t mine = 0;
  std::uint32_t theirs = 0;
  const bool mineIs4 = ipv4Of(*this, mine);
  const bool theirsIs4 = ipv4Of(other, theirs);
  if (mineIs4 || theirsIs4) return mineIs4 && theirsIs4 && mine == theirs;
  return std::memcmp(&AsIn6(m_bytes)->sin6_addr, &AsIn6(other.m_bytes)->sin6_addr,
                     sizeof(in6_addr)) == 0;
}

CSockAddr CSocketAddress::ToIPv4() const {
  std::uint32_t address = 0;
  if (!ipv4Of(*this, address)) address = 0;
  return CSockAddr(ntohl(address), Port());
}

std::size_t CSocketAddress::Size() const {
  return IsIPv6() ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

}  // namespace nsSocket
