// Digests over OpenSSL's EVP interface and the system's CRC-32.
#include "platform/digest.h"

#include <openssl/evp.h>

#include <cstdint>

namespace peltools::platform {

namespace {

const EVP_MD* mdOf(DigestKind kind) {
  switch (kind) {
    case DigestKind::Sha256:
      return EVP_sha256();
    case DigestKind::Sha512:
      return EVP_sha512();
    case DigestKind::Sha1:
      return EVP_sha1();
    case DigestKind::Md5:
      return EVP_md5();
    case DigestKind::Crc32:
      return nullptr;
  }
  return nullptr;
}

std::string hex(const unsigned char* bytes, std::size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text(count * 2, '0');
  for (std::size_t i = 0; i < count; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace

struct Digest::State {
  EVP_MD_CTX* md = nullptr;
  std::uint32_t crc = 0;
  bool usable = false;
  ~State() { EVP_MD_CTX_free(md); }
};

Digest::Digest(DigestKind kind) : m_kind(kind), m_state(std::make_unique<State>()) {
  if (kind == DigestKind::Crc32) {
    m_state->crc = 0;
    m_state->usable = true;
    return;
  }
  m_state->md = EVP_MD_CTX_new();
  m_state->usable =
      m_state->md != nullptr && EVP_DigestInit_ex(m_state->md, mdOf(kind), nullptr) == 1;
}

Digest::~Digest() = default;

Digest::Digest(const Digest& other) : m_kind(other.m_kind), m_state(std::make_unique<State>()) {
  m_state->crc = other.m_state->crc;
  if (m_kind == DigestKind::Crc32) {
    m_state->usable = other.m_state->usable;
    return;
  }
  m_state->md = EVP_MD_CTX_new();
  m_state->usable = other.m_state->usable && m_state->md != nullptr &&
                    EVP_MD_CTX_copy_ex(m_state->md, other.m_state->md) == 1;
}

bool Digest::usable() const {
  return m_state->usable;
}

void Digest::update(const void* bytes, std::size_t count) {
  if (!m_state->usable || count == 0) return;
  if (m_kind != DigestKind::Crc32) {
    if (EVP_DigestUpdate(m_state->md, bytes, count) != 1) m_state->usable = false;
    return;
  }
  m_state->crc = crc32Update(m_state->crc, bytes, count);
}

std::string Digest::hexValue() const {
  if (!m_state->usable) return std::string();
  if (m_kind == DigestKind::Crc32) {
    const std::uint32_t crc = m_state->crc;
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(crc >> 24), static_cast<unsigned char>(crc >> 16),
        static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)};
    return hex(bytes, 4);
  }
  // Finishing a copy leaves this digest open for more data.
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  if (copy == nullptr) return std::string();
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const bool done =
      EVP_MD_CTX_copy_ex(copy, m_state->md) == 1 && EVP_DigestFinal_ex(copy, value, &length) == 1;
  EVP_MD_CTX_free(copy);
  return done ? hex(value, length) : std::string();
}

}  // namespace peltools::platform
