// Message digests of the verified FTP transfers: SHA-256, SHA-512, SHA-1 and
// MD5 from OpenSSL's EVP interface, CRC-32 from the system (zlib on Linux,
// ntdll's RtlComputeCrc32 on Windows), behind one small class so that no
// OpenSSL or zlib type reaches the rest of the library.
//
//   Digest d(DigestKind::Sha256);
//   d.update(bytes, n);              // as often as data arrive
//   std::string hex = d.hexValue();  // "e3b0c442...", lower-case hex
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace peltools::platform {

/// The CRC-32 of ISO 3309 (zlib's crc32, FTP's XCRC) of count bytes,
/// continuing crc (0 to start): crc32Update(0, "abc", 3) => 0x352441c2.
/// Written per system: zlib here, the system's own on Windows.
std::uint32_t crc32Update(std::uint32_t crc, const void* bytes, std::size_t count);

enum class DigestKind { Sha256, Sha512, Sha1, Md5, Crc32 };

class Digest {
 public:
  explicit Digest(DigestKind kind);
  ~Digest();
  /// A copy carries on from the state of other: the digest of a start can be
  /// taken while the whole goes on.
  Digest(const Digest& other);
  Digest& operator=(const Digest&) = delete;

  DigestKind kind() const { return m_kind; }
  /// False when the digest could not be set up (an OpenSSL without the
  /// algorithm); every further call then does nothing.
  bool usable() const;

  void update(const void* bytes, std::size_t count);
  /// The digest of every byte so far as lower-case hex (CRC-32: eight
  /// digits, most significant first); "" when not usable. The object can
  /// go on being updated afterwards.
  std::string hexValue() const;

 private:
  struct State;
  DigestKind m_kind;
  std::unique_ptr<State> m_state;
};

}  // namespace peltools::platform
