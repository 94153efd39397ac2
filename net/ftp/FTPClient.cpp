// The FTP client's control connection: construction, observers, running a
// socket step (the one place where a socket's failure is reported and
// cleaned up), sending commands and reading replies. Every request goes
// through here: a download (FTPDownloadUpload.cpp) sends its commands with
// SendCommand and reads each reply with GetResponse, while its bytes move on
// a data connection of their own (FTPDataConnection.cpp).
#include <peltools/FTPClient.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <mutex>
#include <string_view>
#include <thread>

#include "net/ftp/ReportSite.h"

namespace nsFTP {

using nsSocket::CBlockingSocketException;

namespace {

// The value of the decimal digits a line starts with; 0 when there are none.
// Saturates instead of overflowing, so that a run of digits never wraps round
// to the number of an unrelated line.
unsigned long long leadingNumber(const std::string& line) {
  unsigned long long value = 0;
  for (char c : line) {
    if (c < '0' || c > '9') break;
    if (value > (ULLONG_MAX - 9) / 10) return ULLONG_MAX;
    value = value * 10 + static_cast<unsigned long long>(c - '0');
  }
  return value;
}

// What a reply line costs towards the reply bound beyond its characters
// (about what each queued string costs in memory), so that a flood of empty
// lines is bounded like a flood of long ones.
constexpr std::size_t kLineCost = 32;

std::string replyTooLarge() {
  return "Reply of more than " + std::to_string(CFTPClient::kMaxReplySize) +
         " bytes: connection closed";
}

// Bytes that would end a command line early and start another one.
constexpr std::string_view kLineBreakingBytes("\r\n\0", 3);

// The command's own word, for messages that must not show its argument.
std::string commandVerb(const std::string& command) {
  const std::size_t end = command.find_first_of(std::string_view(" \r\n\0", 4));
  return command.substr(0, end);
}

}  // namespace

// Definitions of the class's constants in the library's binary: a host that
// binds one to a reference (std::min, a test's EXPECT_EQ) needs one there,
// since a DLL's host cannot make its own copy of an imported constant.
constexpr std::size_t CFTPClient::kMaxReplySize;
constexpr unsigned int CFTPClient::kReplyTimeouts;
constexpr std::size_t CFTPClient::kReplyBytesPerTimeout;
constexpr std::size_t CFTPClient::kMaxListingSize;
constexpr int CFTPClient::kFtpNoError;
constexpr int CFTPClient::kFtpPutUploadFailed;
constexpr int CFTPClient::kFtpGetFolderNotCreated;
constexpr int CFTPClient::kFtpGetDownloadFailed;

// ---- CReply -------------------------------------------------------------------

CReply::CReply() : m_szCode{0, 0, 0, 0} {}

bool CReply::Set(const std::string& text) {
  m_strResponse = text;
  m_szCode[0] = '\0';
  if (text.size() >= 3 && text[0] >= '1' && text[0] <= '5' && text[1] >= '0' && text[1] <= '5') {
    std::copy_n(text.begin(), 3, m_szCode);
    m_szCode[3] = '\0';
  }
  return IsValid();
}

// ---- CNotification ------------------------------------------------------------

void CFTPClient::CNotification::OnError(const std::string&, const std::string&, unsigned long) {}
void CFTPClient::CNotification::OnReceiveStart() {}
void CFTPClient::CNotification::OnReceiveEnd(std::int64_t) {}
void CFTPClient::CNotification::OnDataReceived(const std::vector<char>&, long) {}
void CFTPClient::CNotification::OnDataSent(const std::vector<char>&, long) {}
void CFTPClient::CNotification::OnDownloadStart(const std::string&, const std::string&,
                                                std::int64_t) {}
void CFTPClient::CNotification::OnUploadStart(const std::string&, const std::string&,
                                              std::int64_t) {}
void CFTPClient::CNotification::OnDownloadEnd(const std::string&, const std::string&, std::int64_t,
                                              bool) {}
void CFTPClient::CNotification::OnUploadEnd(const std::string&, const std::string&, std::int64_t) {}
void CFTPClient::CNotification::OnCommandSent(const std::string&) {}
void CFTPClient::CNotification::OnReplyReceived(const CReply&) {}

namespace {

// Guards every link between clients and observers, both ends of it. A host
// may attach one observer (its progress window) to clients that run on
// threads of their own: a client's destructor on one thread then edits the
// observer's record of its clients while another thread's AttachObserver
// adds to it. Held only while links change or are read, never while an
// observer is called, so a callback may attach and detach freely.
std::mutex& linkMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

CFTPClient::CNotification::~CNotification() {
  // The mirror image of the client's destructor: no set keeps a pointer to a
  // destroyed observer.
  const std::lock_guard<std::mutex> lock(linkMutex());
  for (TObserverSet* observers : m_setSubjects) observers->erase(this);
}

// ---- Construction -------------------------------------------------------------

CFTPClient::CFTPClient() : CFTPClient(nsSocket::CreateDefaultBlockingSocketInstance()) {}

CFTPClient::CFTPClient(nsSocket::IBlockingSocket* socket, unsigned int timeout,
                       unsigned int bufferSize, unsigned int responseWait)
    : m_nTimeout(timeout),
      m_nResponseWait(responseWait),
      m_strEolCharacterSequence("\r\n"),
      // A control receive takes size − 1 bytes: below 2 nothing could be read.
      m_vBuffer(std::max(bufferSize, 2u)),
      m_apSckControlConnection(socket) {}

CFTPClient::CFTPClient(CFTPClient& other)
    : m_nTimeout(other.m_nTimeout),
      m_nResponseWait(other.m_nResponseWait),
      m_strEolCharacterSequence(other.m_strEolCharacterSequence),
      m_vBuffer(other.m_vBuffer),
      m_qResponseBuffer(other.m_qResponseBuffer),
      m_strPartialLine(std::move(other.m_strPartialLine)),
      m_apCurrentRepresentation(std::move(other.m_apCurrentRepresentation)),
      m_apSckControlConnection(std::move(other.m_apSckControlConnection)),
      m_fTransferInProgress(other.m_fTransferInProgress),
      m_fAbortTransfer(other.m_fAbortTransfer),
      m_fResumeIfPossible(other.m_fResumeIfPossible),
      m_fKeepLogonFolder(other.m_fKeepLogonFolder),
      m_LastLogonInfo(other.m_LastLogonInfo),
      m_enAddressFamily(other.m_enAddressFamily),
      m_fExtendedPassive(other.m_fExtendedPassive),
      m_nDataIdleTimeout(other.m_nDataIdleTimeout),
      m_fExtendedPassiveRefused(other.m_fExtendedPassiveRefused),
      m_fFeaturesKnown(other.m_fFeaturesKnown),
      m_vFeatures(other.m_vFeatures),
      m_HashSelected(other.m_HashSelected),
      m_fVerifyTransfers(other.m_fVerifyTransfers),
      m_fKeepMismatched(other.m_fKeepMismatched),
      m_fKeepFileTimes(other.m_fKeepFileTimes),
      m_LastVerification(other.m_LastVerification) {
  other.m_strPartialLine.clear();
  // Attached two-way, so that each observer records the copy as well and a
  // destroyed observer leaves neither set behind.
  for (CNotification* observer : other.ObserverSnapshot()) AttachObserver(observer);
}

CFTPClient::~CFTPClient() {
  if (m_fTransferInProgress) Abort();
  if (IsConnected()) Logout();
  {
    const std::lock_guard<std::mutex> lock(linkMutex());
    for (CNotification* observer : m_setObservers) observer->m_setSubjects.erase(&m_setObservers);
    m_setObservers.clear();
  }
  // The socket classes do not close in their destructors. A logout that got
  // no answer leaves the connection open: release it here.
  if (m_apSckControlConnection) m_apSckControlConnection->Cleanup();
}

bool CFTPClient::IsConnected() const {
  return m_apSckControlConnection &&
         static_cast<nsSocket::SocketHandle>(*m_apSckControlConnection) != 0;
}

void CFTPClient::AttachObserver(CNotification* observer) {
  if (observer == nullptr) return;
  const std::lock_guard<std::mutex> lock(linkMutex());
  if (m_setObservers.insert(observer).second) observer->m_setSubjects.insert(&m_setObservers);
}

void CFTPClient::DetachObserver(CNotification* observer) {
  if (observer == nullptr) return;
  const std::lock_guard<std::mutex> lock(linkMutex());
  m_setObservers.erase(observer);
  observer->m_setSubjects.erase(&m_setObservers);
}

CFTPClient::TObserverSet CFTPClient::ObserverSnapshot() const {
  const std::lock_guard<std::mutex> lock(linkMutex());
  return m_setObservers;
}

bool CFTPClient::IsAttached(CNotification* observer) const {
  const std::lock_guard<std::mutex> lock(linkMutex());
  return m_setObservers.count(observer) != 0;
}

void CFTPClient::ReportError(const std::string& message, const std::string& sourceFile,
                             unsigned long line) const {
  Notify([&](CNotification& o) { o.OnError(message, sourceFile, line); });
}

int CFTPClient::TimeoutSeconds() const {
  return m_nTimeout > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(m_nTimeout);
}

int CFTPClient::IdleTimeoutSeconds() const {
  const unsigned int idle = DataIdleTimeout();
  return idle > static_cast<unsigned int>(INT_MAX) ? INT_MAX : static_cast<int>(idle);
}

bool CFTPClient::RunSocketStep(nsSocket::IBlockingSocket& socket, const std::function<void()>& step,
                               const char* sourceFile, unsigned long line, std::string* failure) {
  try {
    step();
    return true;
  } catch (CBlockingSocketException& e) {
    const std::string message = e.GetErrorMessage();
    if (failure != nullptr) *failure = message;
    if (sourceFile != nullptr) ReportError(message, sourceFile, line);
    if (&socket == m_apSckControlConnection.get()) {
      CleanupControlChannel();
    } else {
      socket.Cleanup();
    }
    return false;
  }
}

// ---- Control connection -------------------------------------------------------

bool CFTPClient::OpenControlChannel(const std::string& host, unsigned short port) {
  CloseControlChannel();
  if (!m_apSckControlConnection) {
    ReportError("No control socket: this client handed its connection to a copy",
                PELTOOLS_FTP_SITE);
    return false;
  }
  // What the server offers is learnt again on every connection.
  m_fExtendedPassiveRefused = false;
  m_fFeaturesKnown = false;
  m_vFeatures.clear();
  m_HashSelected = CHashAlgorithm::None();
  nsSocket::IBlockingSocket& control = *m_apSckControlConnection;
  std::vector<nsSocket::CSocketAddress> addresses;
  const auto resolve = [&] {
    addresses = control.ResolveHost(host.c_str(), port, m_enAddressFamily);
  };
  if (!RunSocketStep(control, resolve, PELTOOLS_FTP_SITE)) return false;
  // Each address in turn until one accepts; only the last failure is
  // reported, as it is the one that ends the attempt.
  std::string failure = "GetHostByName error";
  for (const nsSocket::CSocketAddress& address : addresses) {
    const auto connect = [&] {
      control.CreateFor(address, nsSocket::kStreamSocket);
      control.ConnectTo(address);
    };
    if (RunSocketStep(control, connect, PELTOOLS_FTP_UNREPORTED, &failure)) return true;
  }
  ReportError(failure, PELTOOLS_FTP_SITE);
  return false;
}

void CFTPClient::CloseControlChannel() {
  if (m_apSckControlConnection) {
    // Closing is best effort: nobody can act on the failure.
    nsSocket::IBlockingSocket& control = *m_apSckControlConnection;
    const auto close = [&] { control.Close(); };
    (void)RunSocketStep(control, close, PELTOOLS_FTP_UNREPORTED);
  }
  // Lines a server sent beyond its last reply belong to that connection: the
  // next one must start with its own greeting.
  m_qResponseBuffer = {};
  m_strPartialLine.clear();
  m_apCurrentRepresentation.reset();
}

void CFTPClient::CleanupControlChannel() {
  if (m_apSckControlConnection) m_apSckControlConnection->Cleanup();
  m_qResponseBuffer = {};
  m_strPartialLine.clear();
}

bool CFTPClient::SendCommand(const std::string& command) {
  return SendCommandShown(command, command);
}

bool CFTPClient::SendCommand(const std::string& command, CReply& reply) {
  return SendCommand(command) && GetResponse(reply);
}

bool CFTPClient::SendCommandShown(const std::string& command, const std::string& shownCommand) {
  if (!IsConnected()) return false;
  // An argument with a line break would make the server read the rest as a
  // command of its own.
  if (command.find_first_of(kLineBreakingBytes) != std::string::npos) {
    ReportError("Command " + commandVerb(command) +
                    " not sent: its text holds a carriage return, a line feed or a NUL byte",
                PELTOOLS_FTP_SITE);
    return false;
  }
  const auto send = [&] {
    Notify([&](CNotification& o) { o.OnCommandSent(shownCommand); });
    const std::string line = command + m_strEolCharacterSequence;
    m_apSckControlConnection->Write(line.data(), static_cast<int>(line.size()), TimeoutSeconds());
  };
  return RunSocketStep(*m_apSckControlConnection, send, PELTOOLS_FTP_SITE);
}

int CFTPClient::SimpleErrorCheck(const CReply& reply) const {
  if (reply.IsPositiveCompletion()) return 0;
  if (reply.IsTransientNegative() || reply.IsPermanentNegative()) return 1;
  return -1;
}

int CFTPClient::SendSimpleCommand(const std::string& command) {
  CReply reply;
  if (!SendCommand(command, reply)) return -1;
  return SimpleErrorCheck(reply);
}

bool CFTPClient::GetSingleResponseLine(std::string& line) {
  ReplyPace pace{std::chrono::steady_clock::now(), 0};
  return GetSingleResponseLine(line, pace);
}

bool CFTPClient::GetSingleResponseLine(std::string& line, ReplyPace& pace) {
  if (!IsConnected()) return false;
  if (m_qResponseBuffer.empty() && !ReceiveReplyLines(pace)) return false;
  TakeQueuedLine(line);
  return true;
}

bool CFTPClient::DropControlConnection(const std::string& message, const char* sourceFile,
                                       unsigned long line) {
  ReportError(message, sourceFile, line);
  // What is still queued belongs to the reply being dropped: it goes with
  // the connection.
  CleanupControlChannel();
  return false;
}

// Receives until at least one whole line is queued, then goes on while full
// buffers keep arriving at once. A line cut by the network (at any byte,
// inside the code too) stays pending until its line feed comes; only the
// peer's close turns an unterminated rest into a line.
bool CFTPClient::ReceiveReplyLines(ReplyPace& pace) {
  nsSocket::IBlockingSocket& control = *m_apSckControlConnection;
  const int capacity = static_cast<int>(m_vBuffer.size()) - 1;
  // What this read holds, counted as GetResponse counts a reply: the queued
  // lines with their cost, and the pending rest.
  std::size_t queuedCost = 0;
  for (;;) {
    int received = 0;
    const auto receive = [&] {
      received = control.Receive(m_vBuffer.data(), capacity, TimeoutSeconds());
      if (m_nResponseWait != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_nResponseWait));
    };
    if (!RunSocketStep(control, receive, PELTOOLS_FTP_SITE)) return false;
    if (received <= 0) {
      if (!m_strPartialLine.empty()) m_qResponseBuffer.push(std::move(m_strPartialLine));
      m_strPartialLine.clear();
      break;
    }
    pace.bytes += static_cast<std::size_t>(received);
    const auto took = std::chrono::steady_clock::now() - pace.start;
    const auto allowed = std::chrono::seconds(
        static_cast<long long>(std::max(TimeoutSeconds(), 1)) *
        static_cast<long long>(kReplyTimeouts + pace.bytes / kReplyBytesPerTimeout));
    if (took > allowed) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(took).count();
      return DropControlConnection(
          "Reply not complete after " + std::to_string(seconds) + " seconds: connection closed",
          PELTOOLS_FTP_SITE);
    }
    queuedCost += QueueCompleteLines(static_cast<std::size_t>(received));
    if (queuedCost + m_strPartialLine.size() > kMaxReplySize)
      return DropControlConnection(replyTooLarge(), PELTOOLS_FTP_SITE);
    if (m_qResponseBuffer.empty()) continue;
    bool moreAtOnce = false;
    const auto askReadable = [&] { moreAtOnce = control.CheckReadability(); };
    if (received == capacity && !RunSocketStep(control, askReadable, PELTOOLS_FTP_SITE))
      return false;
    if (!moreAtOnce) break;
  }
  // The server hung up without a word. Left open, the socket would still
  // count as connected and the next command would fail on a write instead.
  if (m_qResponseBuffer.empty())
    return DropControlConnection("Connection closed by the server", PELTOOLS_FTP_SITE);
  return true;
}

std::size_t CFTPClient::QueueCompleteLines(std::size_t received) {
  // Only the new bytes can hold the line feed of the pending rest.
  const std::size_t searchFrom = m_strPartialLine.size();
  m_strPartialLine.append(m_vBuffer.data(), received);
  std::size_t cost = 0;
  std::size_t start = 0;
  for (std::size_t lf = m_strPartialLine.find('\n', searchFrom); lf != std::string::npos;
       lf = m_strPartialLine.find('\n', start)) {
    m_qResponseBuffer.push(m_strPartialLine.substr(start, lf + 1 - start));
    cost += lf + 1 - start + kLineCost;
    start = lf + 1;
  }
  m_strPartialLine.erase(0, start);
  return cost;
}

void CFTPClient::TakeQueuedLine(std::string& line) {
  line = std::move(m_qResponseBuffer.front());
  m_qResponseBuffer.pop();
  if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
    line.resize(line.size() - 2);
}

bool CFTPClient::GetResponse(CReply& reply) {
  ReplyPace pace{std::chrono::steady_clock::now(), 0};
  std::string text;
  if (!GetSingleResponseLine(text, pace)) return false;

  if (text.size() >= 4 && text[3] == '-') {
    const unsigned long long number = leadingNumber(text);
    std::size_t cost = text.size() + kLineCost;
    for (;;) {
      std::string next;
      if (!GetSingleResponseLine(next, pace)) return false;
      cost += next.size() + kLineCost;
      if (cost > kMaxReplySize) return DropControlConnection(replyTooLarge(), PELTOOLS_FTP_SITE);
      text += "\r\n";
      text += next;
      if (next.size() >= 4 && next[3] == ' ' && leadingNumber(next) == number) break;
    }
  }

  const bool valid = reply.Set(text);
  Notify([&](CNotification& o) { o.OnReplyReceived(reply); });
  return valid;
}

}  // namespace nsFTP
