#include "platform/tls.h"

// The Windows build has no TLS library yet (Debian packages no OpenSSL for
// MinGW): every TLS logon fails at once with a message that says so, and
// plain FTP is unaffected.

namespace peltools::platform {

namespace {

constexpr const char* kNoTls = "TLS is not available in this build of the library";

}  // namespace

class TlsContext {};

struct TlsStream::Impl {};

std::shared_ptr<TlsContext> makeTlsContext(const TlsSettings&, std::string& error) {
  error = kNoTls;
  return nullptr;
}

TlsStream::TlsStream(std::shared_ptr<TlsContext>, TlsTransport&, bool)
    : impl_(std::make_unique<Impl>()) {}

TlsStream::~TlsStream() = default;

bool TlsStream::handshake(const std::string&, std::string& error) {
  error = kNoTls;
  return false;
}

TlsStatus TlsStream::read(char*, std::size_t, std::size_t& count, std::string& error) {
  count = 0;
  error = kNoTls;
  return TlsStatus::Failed;
}

bool TlsStream::write(const char*, std::size_t, std::string& error) {
  error = kNoTls;
  return false;
}

void TlsStream::shutdown(bool) {}

std::size_t TlsStream::pending() const {
  return 0;
}

std::string TlsStream::protocol() const {
  return {};
}

std::string TlsStream::cipher() const {
  return {};
}

bool TlsStream::resumed() const {
  return false;
}

}  // namespace peltools::platform
