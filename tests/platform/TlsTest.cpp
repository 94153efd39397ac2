// The TLS layer against an OpenSSL server in the same process, joined by an
// in-memory pipe: the trust the client is given (a CA file, the system's
// store) decides the handshake, on every system the library is built for.
#if defined(_WIN32)
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on
#endif

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "platform/tls.h"
#include "platform/tls_store.h"
#include "support/Portable.h"

namespace fs = std::filesystem;
namespace platform = peltools::platform;

namespace {

// One direction of the pipe: bytes and whether the writer has closed it.
class Channel {
 public:
  void write(const char* data, std::size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    bytes_.insert(bytes_.end(), data, data + size);
    ready_.notify_all();
  }
  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    ready_.notify_all();
  }
  // Blocks until there are bytes or the channel is closed; 0 then.
  std::size_t read(char* buffer, std::size_t size) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return !bytes_.empty() || closed_; });
    std::size_t n = 0;
    while (n < size && !bytes_.empty()) {
      buffer[n++] = bytes_.front();
      bytes_.pop_front();
    }
    return n;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<char> bytes_;
  bool closed_ = false;
};

// The client's end of the pipe.
class PipeTransport : public platform::TlsTransport {
 public:
  PipeTransport(Channel& out, Channel& in) : out_(out), in_(in) {}
  long send(const char* data, std::size_t size) noexcept override {
    out_.write(data, size);
    return static_cast<long>(size);
  }
  long receive(char* buffer, std::size_t size) noexcept override {
    return static_cast<long>(in_.read(buffer, size));
  }

 private:
  Channel& out_;
  Channel& in_;
};

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// A certificate for key, signed by issuerKey (itself when there is no
// issuer), valid from a day ago for a year.
Cert makeCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer,
                     EVP_PKEY* issuerKey, bool authority, const std::string& altNames,
                     long serial) {
  Cert certificate(X509_new());
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -86400);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 365L * 86400);
  X509_set_pubkey(certificate.get(), key);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  X509_set_issuer_name(certificate.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer != nullptr ? issuer : certificate.get(), certificate.get(), nullptr,
                 nullptr, 0);
  const auto add = [&](int nid, const std::string& value) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (extension == nullptr) return;
    X509_add_ext(certificate.get(), extension, -1);
    X509_EXTENSION_free(extension);
  };
  add(NID_basic_constraints, authority ? "critical,CA:TRUE" : "CA:FALSE");
  if (authority) add(NID_key_usage, "critical,keyCertSign,cRLSign");
  if (!altNames.empty()) add(NID_subject_alt_name, altNames);
  X509_sign(certificate.get(), issuerKey, EVP_sha256());
  return certificate;
}

std::string pemOf(X509* certificate) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, certificate);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return text;
}

// A private CA and a server certificate of its for 127.0.0.1.
struct Authority {
  Authority() {
    caKey.reset(EVP_EC_gen("P-256"));
    serverKey.reset(EVP_EC_gen("P-256"));
    ca = makeCertificate(caKey.get(), "peltools TLS test CA", nullptr, caKey.get(), true, "", 1);
    server = makeCertificate(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), false,
                             "IP:127.0.0.1,DNS:localhost", 2);
  }
  Key caKey;
  Key serverKey;
  Cert ca;
  Cert server;
};

// A TLS server on the other end of the pipe, in a thread of its own: it
// runs the handshake, echoes what it receives and closes with a close
// notification when the client does.
//
// With renegotiate it speaks TLS 1.2 and asks the client for a new handshake
// after its first echo; finish() tells how many handshakes the client began.
class EchoServer {
 public:
  explicit EchoServer(const Authority& authority, bool renegotiate = false)
      : renegotiate_(renegotiate) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, authority.server.get());
    SSL_CTX_use_PrivateKey(ctx_, authority.serverKey.get());
    if (renegotiate_) SSL_CTX_set_max_proto_version(ctx_, TLS1_2_VERSION);
    // A handshake begins with the client's hello (the server's hello
    // request alone is none).
    SSL_CTX_set_info_callback(ctx_, [](const SSL* ssl, int where, int) {
      if ((where & SSL_CB_ACCEPT_LOOP) == 0 || SSL_get_state(ssl) != TLS_ST_SR_CLNT_HELLO) return;
      static_cast<EchoServer*>(SSL_get_app_data(ssl))->handshakes_ += 1;
    });
    thread_ = std::thread([this] { run(); });
  }
  /// Ends the connection and the thread; the client hellos it received.
  int finish() {
    toServer.close();
    if (thread_.joinable()) thread_.join();
    return handshakes_;
  }
  ~EchoServer() {
    finish();
    SSL_CTX_free(ctx_);
  }
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

  Channel toServer;
  Channel toClient;

 private:
  // Memory BIOs in both directions, pumped to and from the pipe whenever
  // OpenSSL wants more.
  void run() {
    SSL* ssl = SSL_new(ctx_);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl, in, out);
    SSL_set_accept_state(ssl);
    SSL_set_app_data(ssl, this);
    char buffer[16384];
    bool open = true;
    bool renegotiated = false;
    while (open) {
      std::size_t count = 0;
      const int result = SSL_read_ex(ssl, buffer, sizeof buffer, &count);
      flush(out);
      if (result == 1) {
        if (SSL_write_ex(ssl, buffer, count, &count) != 1) break;
        if (renegotiate_ && !renegotiated) {
          renegotiated = true;
          // The hello request goes out now; the client's answer comes with
          // its next record.
          if (SSL_renegotiate(ssl) == 1) (void)SSL_do_handshake(ssl);
        }
        flush(out);
        continue;
      }
      switch (SSL_get_error(ssl, result)) {
        case SSL_ERROR_WANT_READ: {
          const std::size_t n = toServer.read(buffer, sizeof buffer);
          if (n == 0) {
            open = false;
          } else {
            BIO_write(in, buffer, static_cast<int>(n));
          }
          break;
        }
        case SSL_ERROR_ZERO_RETURN:
          SSL_shutdown(ssl);
          flush(out);
          open = false;
          break;
        default:
          // A failed handshake: the alert goes out, then the connection ends.
          flush(out);
          open = false;
          break;
      }
    }
    SSL_free(ssl);
    ERR_clear_error();
    toClient.close();
  }

  void flush(BIO* out) {
    char buffer[16384];
    int n;
    while ((n = BIO_read(out, buffer, sizeof buffer)) > 0)
      toClient.write(buffer, static_cast<std::size_t>(n));
  }

  bool renegotiate_;
  std::atomic<int> handshakes_{0};
  SSL_CTX* ctx_ = nullptr;
  std::thread thread_;
};

class TlsHandshake : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = peltools::test::makeTempFolder("peltools-tls-");
    ASSERT_FALSE(folder_.empty());
    ASSERT_NE(authority_.ca, nullptr);
    ASSERT_NE(authority_.server, nullptr);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }

  // The CA's PEM file in a folder named name (UTF-8); its UTF-8 path.
  std::string writeCaFile(const std::string& name) {
    const fs::path dir = folder_ / peltools::test::utf8Path(name);
    fs::create_directories(dir);
    std::ofstream(dir / "ca.pem", std::ios::binary) << pemOf(authority_.ca.get());
    const std::u8string text = (dir / "ca.pem").u8string();
    return std::string(text.begin(), text.end());
  }

  // Handshake as a client given settings, then one echoed line.
  ::testing::AssertionResult connect(const platform::TlsSettings& settings, std::string& error) {
    const std::shared_ptr<platform::TlsContext> context = platform::makeTlsContext(settings, error);
    if (!context) return ::testing::AssertionFailure() << "no context: " << error;
    EchoServer server(authority_);
    PipeTransport transport(server.toServer, server.toClient);
    platform::TlsStream stream(context, transport, true);
    if (!stream.handshake("127.0.0.1", error)) return ::testing::AssertionFailure() << error;
    const std::string line = "RETR survey.dxf\r\n";
    if (!stream.write(line.data(), line.size(), error))
      return ::testing::AssertionFailure() << error;
    std::string echoed;
    char buffer[64];
    while (echoed.size() < line.size()) {
      std::size_t count = 0;
      if (stream.read(buffer, sizeof buffer, count, error) != platform::TlsStatus::Ok)
        return ::testing::AssertionFailure() << "read: " << error;
      echoed.append(buffer, count);
    }
    if (echoed != line) return ::testing::AssertionFailure() << "echoed '" << echoed << "'";
    if (stream.protocol().rfind("TLSv1.", 0) != 0)
      return ::testing::AssertionFailure() << "protocol '" << stream.protocol() << "'";
    stream.shutdown(false);
    return ::testing::AssertionSuccess();
  }

  Authority authority_;
  fs::path folder_;
};

TEST_F(TlsHandshake, TrustsTheCaFileItIsGivenAtAnyUtf8Path) {
  // Plain ASCII, and a name outside every ANSI code page (OpenSSL must open
  // it by its UTF-8 name, not through the code page).
  for (const std::string name : {"plain", "Zertifikate \xC3\xA4\xC3\xB6 \xCE\xA9 \xE6\x97\xA5"}) {
    SCOPED_TRACE(name);
    platform::TlsSettings settings;
    settings.caFile = writeCaFile(name);
    std::string error;
    EXPECT_TRUE(connect(settings, error));
  }
}

TEST_F(TlsHandshake, SystemStoreIsReadAndDoesNotVouchForAPrivateCa) {
  // Without a CA file the system's store decides (the "ROOT" store on
  // Windows): it loads, and a CA of this test's own is not in it.
  std::string error;
  const platform::TlsSettings system;
  ASSERT_NE(platform::makeTlsContext(system, error), nullptr) << error;
  EXPECT_FALSE(connect(system, error));
  EXPECT_NE(error.find("not accepted: unknown issuer"), std::string::npos) << error;
}

#if defined(_WIN32)

// What CryptoAPI itself says of a certificate's usages: none recorded means
// all; otherwise server authentication must be among them.
bool ForServers(PCCERT_CONTEXT certificate) {
  DWORD size = 0;
  if (!::CertGetEnhancedKeyUsage(certificate, 0, nullptr, &size)) return false;
  std::vector<BYTE> buffer(size);
  auto* usage = reinterpret_cast<CERT_ENHKEY_USAGE*>(buffer.data());
  ::SetLastError(0);
  if (!::CertGetEnhancedKeyUsage(certificate, 0, usage, &size)) return false;
  if (usage->cUsageIdentifier == 0)
    return ::GetLastError() == static_cast<DWORD>(CRYPT_E_NOT_FOUND);
  for (DWORD i = 0; i < usage->cUsageIdentifier; ++i)
    if (std::string(usage->rgpszUsageIdentifier[i]) == szOID_PKIX_KP_SERVER_AUTH) return true;
  return false;
}

// Adds certificate to store; with usages, records them for it as Windows
// records the purposes it trusts a root for (an empty list: none).
void AddWithUsages(HCERTSTORE store, X509* certificate, const std::vector<const char*>* usages) {
  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate, &der);
  ASSERT_GT(length, 0);
  PCCERT_CONTEXT added = nullptr;
  ASSERT_TRUE(::CertAddEncodedCertificateToStore(
      store, X509_ASN_ENCODING, der, static_cast<DWORD>(length), CERT_STORE_ADD_ALWAYS, &added));
  OPENSSL_free(der);
  if (usages != nullptr) {
    std::vector<LPSTR> ids;
    for (const char* id : *usages) ids.push_back(const_cast<LPSTR>(id));
    CERT_ENHKEY_USAGE usage{static_cast<DWORD>(ids.size()), ids.empty() ? nullptr : ids.data()};
    DWORD size = 0;
    ASSERT_TRUE(
        ::CryptEncodeObject(X509_ASN_ENCODING, X509_ENHANCED_KEY_USAGE, &usage, nullptr, &size));
    std::vector<BYTE> encoded(size);
    ASSERT_TRUE(::CryptEncodeObject(X509_ASN_ENCODING, X509_ENHANCED_KEY_USAGE, &usage,
                                    encoded.data(), &size));
    CRYPT_DATA_BLOB blob{size, encoded.data()};
    ASSERT_TRUE(::CertSetCertificateContextProperty(added, CERT_ENHKEY_USAGE_PROP_ID, 0, &blob));
  }
  ::CertFreeCertificateContext(added);
}

// Only roots that Windows trusts for server authentication vouch for a
// server: a root the store keeps for code signing or mail alone, one whose
// purposes were all switched off, and one withdrawn into the "Disallowed"
// store are left out.
TEST(TlsSystemStore, OnlyRootsForServerAuthenticationAreTrusted) {
  struct Case {
    const char* name;
    std::vector<const char*> usages;
    bool recorded;  // usages recorded for the root at all
    bool disallowed;
    bool trusted;
  } cases[] = {
      {"all purposes", {}, false, false, true},
      {"server authentication",
       {szOID_PKIX_KP_CLIENT_AUTH, szOID_PKIX_KP_SERVER_AUTH},
       true,
       false,
       true},
      {"code signing", {szOID_PKIX_KP_CODE_SIGNING}, true, false, false},
      {"mail", {szOID_PKIX_KP_EMAIL_PROTECTION}, true, false, false},
      {"no purpose", {}, true, false, false},
      {"withdrawn", {}, false, true, false},
  };
  HCERTSTORE roots = ::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  HCERTSTORE disallowed = ::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  ASSERT_NE(roots, nullptr);
  ASSERT_NE(disallowed, nullptr);
  std::vector<Key> keys;
  std::vector<Cert> certificates;
  long serial = 100;
  for (const Case& c : cases) {
    keys.emplace_back(EVP_EC_gen("P-256"));
    certificates.push_back(makeCertificate(keys.back().get(), std::string("root for ") + c.name,
                                           nullptr, keys.back().get(), true, "", ++serial));
    AddWithUsages(roots, certificates.back().get(), c.recorded ? &c.usages : nullptr);
    if (c.disallowed) AddWithUsages(disallowed, certificates.back().get(), nullptr);
  }
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  ASSERT_NE(ctx, nullptr);
  const std::size_t added = platform::addServerRoots(ctx, roots, disallowed);
  STACK_OF(X509_OBJECT)* trusted = X509_STORE_get0_objects(SSL_CTX_get_cert_store(ctx));
  std::size_t expected = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    expected += cases[i].trusted ? 1 : 0;
    X509_OBJECT* found = X509_OBJECT_retrieve_by_subject(
        trusted, X509_LU_X509, X509_get_subject_name(certificates[i].get()));
    EXPECT_EQ(found != nullptr, cases[i].trusted);
  }
  EXPECT_EQ(added, expected);
  SSL_CTX_free(ctx);
  ::CertCloseStore(disallowed, 0);
  ::CertCloseStore(roots, 0);
}

// Windows gives the test no root of its own: adding one to the user's
// "Root" store asks the user to confirm it, and wine keeps its root store
// from the host's certificates. What the platform layer takes from the
// store is compared with the store instead.
TEST(TlsSystemStore, EveryServerRootOfTheRootStoreIsTrusted) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  ASSERT_NE(ctx, nullptr);
  std::string reason;
  ASSERT_TRUE(platform::loadSystemTrust(ctx, reason)) << reason;
  STACK_OF(X509_OBJECT)* trusted = X509_STORE_get0_objects(SSL_CTX_get_cert_store(ctx));

  HCERTSTORE store = ::CertOpenSystemStoreW(0, L"ROOT");
  ASSERT_NE(store, nullptr);
  int roots = 0;
  PCCERT_CONTEXT entry = nullptr;
  while ((entry = ::CertEnumCertificatesInStore(store, entry)) != nullptr) {
    // Roots kept for other purposes only are left out (see below).
    if (!ForServers(entry)) continue;
    const unsigned char* der = entry->pbCertEncoded;
    X509* certificate = d2i_X509(nullptr, &der, static_cast<long>(entry->cbCertEncoded));
    if (certificate == nullptr) continue;
    ++roots;
    X509_OBJECT* found =
        X509_OBJECT_retrieve_by_subject(trusted, X509_LU_X509, X509_get_subject_name(certificate));
    EXPECT_NE(found, nullptr) << "root " << roots << " is missing from the trusted store";
    X509_free(certificate);
  }
  ::CertCloseStore(store, 0);
  SSL_CTX_free(ctx);
  EXPECT_GT(roots, 0) << "the system's root store is empty";
}

#else

// The test's CA as the system's trusted root while it lives: OpenSSL's
// default places are overridden by SSL_CERT_FILE.
class SystemRoot {
 public:
  explicit SystemRoot(const std::string& caFile) {
    if (const char* old = std::getenv("SSL_CERT_FILE")) old_ = old;
    peltools::test::setEnv("SSL_CERT_FILE", caFile.c_str());
  }
  ~SystemRoot() {
    if (old_.empty()) {
      peltools::test::unsetEnv("SSL_CERT_FILE");
    } else {
      peltools::test::setEnv("SSL_CERT_FILE", old_.c_str());
    }
  }
  SystemRoot(const SystemRoot&) = delete;
  SystemRoot& operator=(const SystemRoot&) = delete;

 private:
  std::string old_;
};

TEST_F(TlsHandshake, ARootOfTheSystemsStoreVouchesForTheServer) {
  SystemRoot root(writeCaFile("system"));
  std::string error;
  EXPECT_TRUE(connect(platform::TlsSettings{}, error));
}

#endif

TEST_F(TlsHandshake, CheckingOffOrAMatchingPinAcceptsTheServer) {
  platform::TlsSettings unchecked;
  unchecked.verifyPeer = false;
  std::string error;
  EXPECT_TRUE(connect(unchecked, error));

  unchecked.pinnedKeys = {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="};
  EXPECT_FALSE(connect(unchecked, error));
  EXPECT_NE(error.find("does not match the pinned key"), std::string::npos) << error;
}

// A server that asks for a new handshake in the middle of a connection
// could bring another certificate and key than the ones checked and pinned
// at the start: the client takes part in no second handshake.
TEST_F(TlsHandshake, RenegotiationIsRefused) {
  platform::TlsSettings settings;
  settings.caFile = writeCaFile("renegotiation");
  std::string error;
  const std::shared_ptr<platform::TlsContext> context = platform::makeTlsContext(settings, error);
  ASSERT_NE(context, nullptr) << error;
  EchoServer server(authority_, true);
  PipeTransport transport(server.toServer, server.toClient);
  platform::TlsStream stream(context, transport, true);
  ASSERT_TRUE(stream.handshake("127.0.0.1", error)) << error;
  EXPECT_EQ(stream.protocol(), "TLSv1.2");
  // Two rounds: the server's request for a new handshake follows the first
  // echo, the client meets it when it reads the second.
  for (int round = 0; round < 2; ++round) {
    const std::string line = "NOOP\r\n";
    if (!stream.write(line.data(), line.size(), error)) break;
    std::string echoed;
    char buffer[64];
    std::size_t count = 0;
    while (echoed.size() < line.size() &&
           stream.read(buffer, sizeof buffer, count, error) == platform::TlsStatus::Ok)
      echoed.append(buffer, count);
    if (echoed != line) break;
  }
  stream.shutdown(false);
  EXPECT_EQ(server.finish(), 1);
}

TEST_F(TlsHandshake, AMissingCaFileIsNamedWithTheSystemsReason) {
  platform::TlsSettings settings;
  const std::u8string missing = (folder_ / "none" / "ca.pem").u8string();
  settings.caFile = std::string(missing.begin(), missing.end());
  std::string error;
  EXPECT_EQ(platform::makeTlsContext(settings, error), nullptr);
  // The reason is the system's own text for its error code (GetLastError's
  // on Windows, errno's here), not a C runtime text for another number.
  const std::string expected = "cannot read the CA file '" + settings.caFile + "': ";
  EXPECT_EQ(error.substr(0, expected.size()), expected) << error;
  const std::string reason = error.substr(std::min(error.size(), expected.size()));
#if defined(_WIN32)
  constexpr int kFolderMissing = 3;  // ERROR_PATH_NOT_FOUND
#else
  constexpr int kFolderMissing = peltools::test::kErrorNotFound;
#endif
  EXPECT_TRUE(reason == platform::errorMessage(peltools::test::kErrorNotFound) ||
              reason == platform::errorMessage(kFolderMissing))
      << reason;
}

}  // namespace
