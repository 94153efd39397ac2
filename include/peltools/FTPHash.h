// Digests of files for verified FTP transfers: the algorithms servers offer
// (HASH, XSHA256, XSHA1, XMD5, XCRC...), the outcome of a transfer's check,
// and the digest of a local file without a transfer.
//
// Digests are texts of lower-case hexadecimal digits; a CRC-32 has eight of
// them, most significant first.
#pragma once

#include <peltools/Export.h>

#include <cstdint>
#include <string>

namespace nsFTP {

/// A digest algorithm, from the strongest the client prefers to the weakest.
///   CHashAlgorithm::SHA256().AsDisplayString()  => "SHA-256"
///   CHashAlgorithm::FromName("sha-1")          => SHA1
///   CHashAlgorithm::FromName("whirlpool")      => None
class PELTOOLS_API CHashAlgorithm {
 public:
  /// In the order of preference: a server offering several is asked for the
  /// one that comes first here.
  enum class T_enHashAlgorithm { None = 0, SHA256 = 1, SHA512 = 2, SHA1 = 3, MD5 = 4, CRC32 = 5 };

  CHashAlgorithm(const CHashAlgorithm&) = default;
  CHashAlgorithm& operator=(const CHashAlgorithm&) = default;

  static CHashAlgorithm None() { return CHashAlgorithm(T_enHashAlgorithm::None); }
  static CHashAlgorithm SHA256() { return CHashAlgorithm(T_enHashAlgorithm::SHA256); }
  static CHashAlgorithm SHA512() { return CHashAlgorithm(T_enHashAlgorithm::SHA512); }
  static CHashAlgorithm SHA1() { return CHashAlgorithm(T_enHashAlgorithm::SHA1); }
  static CHashAlgorithm MD5() { return CHashAlgorithm(T_enHashAlgorithm::MD5); }
  static CHashAlgorithm CRC32() { return CHashAlgorithm(T_enHashAlgorithm::CRC32); }

  /// The name HASH and FEAT use ("SHA-256", "SHA-512", "SHA-1", "MD5",
  /// "CRC32"), compared without case; None for any other text.
  static CHashAlgorithm FromName(const std::string& name);

  T_enHashAlgorithm AsEnum() const { return m_enAlgorithm; }
  /// "SHA-256", "SHA-512", "SHA-1", "MD5", "CRC32"; "" for None.
  std::string AsDisplayString() const;
  /// The number of hexadecimal digits of a digest: 64, 128, 40, 32, 8; 0 for None.
  std::size_t HexLength() const;

  bool operator==(const CHashAlgorithm& rhs) const { return m_enAlgorithm == rhs.m_enAlgorithm; }
  bool operator!=(const CHashAlgorithm& rhs) const { return m_enAlgorithm != rhs.m_enAlgorithm; }
  bool operator==(T_enHashAlgorithm rhs) const { return m_enAlgorithm == rhs; }
  bool operator!=(T_enHashAlgorithm rhs) const { return m_enAlgorithm != rhs; }

 private:
  explicit CHashAlgorithm(T_enHashAlgorithm algorithm) : m_enAlgorithm(algorithm) {}
  T_enHashAlgorithm m_enAlgorithm;
};

/// How the last DownloadFile or UploadFile of a client was checked against
/// the server's digest (CFTPClient::LastVerification).
class PELTOOLS_API CTransferVerification {
 public:
  enum class T_enOutcome {
    /// Verification was off, the transfer was not Image, or it failed before
    /// its bytes could be checked.
    NotAsked = 0,
    /// The server's digest of the whole remote file equals the client's of
    /// the local file.
    Verified = 1,
    /// The server offers no hash command (or refused or garbled the one
    /// asked, see Reason): the transfer was judged by its length and closing
    /// reply alone.
    NotVerified = 2,
    /// The digests differ: the transfer failed.
    Mismatch = 3,
  };

  CTransferVerification() = default;

  T_enOutcome Outcome() const { return m_enOutcome; }
  bool IsVerified() const { return m_enOutcome == T_enOutcome::Verified; }
  /// The algorithm both digests were taken with; None when no digest was asked.
  const CHashAlgorithm& Algorithm() const { return m_Algorithm; }
  /// The server's and the client's digest ("" when not taken).
  const std::string& RemoteDigest() const { return m_strRemoteDigest; }
  const std::string& LocalDigest() const { return m_strLocalDigest; }
  /// For NotVerified, why: "the server offers no hash" or the server's reply.
  const std::string& Reason() const { return m_strReason; }

  void Set(T_enOutcome outcome, const CHashAlgorithm& algorithm, const std::string& remoteDigest,
           const std::string& localDigest, const std::string& reason) {
    m_enOutcome = outcome;
    m_Algorithm = algorithm;
    m_strRemoteDigest = remoteDigest;
    m_strLocalDigest = localDigest;
    m_strReason = reason;
  }

 private:
  T_enOutcome m_enOutcome = T_enOutcome::NotAsked;
  CHashAlgorithm m_Algorithm = CHashAlgorithm::None();
  std::string m_strRemoteDigest;
  std::string m_strLocalDigest;
  std::string m_strReason;
};

/// The digest of the local file localFile (code-page text) with algorithm,
/// read from its start to its end, so that a host can show it or store it
/// beside the file. False, digest emptied, when the file cannot be read or
/// algorithm is None.
///   "abc" with SHA256 => "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
///   "abc" with CRC32  => "352441c2"
///   a missing file    => false
PELTOOLS_API bool FileDigest(const std::string& localFile, const CHashAlgorithm& algorithm,
                             std::string& digest);

}  // namespace nsFTP
