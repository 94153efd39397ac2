// Service commands: one FTP command each, answered by the result convention
// (0 for 2xx, 1 for 4xx/5xx, −1 otherwise).
#include <peltools/FTPClient.h>

#include <climits>
#include <cstdint>
#include <limits>
#include <memory>

namespace nsFTP {

namespace {

// The number at the start of text, with the leading blanks and the sign that
// atol accepts; 0 when there is none. Saturates instead of overflowing.
// 64 bits on every system: sizes of 2 GiB and more fit.
std::int64_t leadingNumber(const std::string& text, std::size_t from) {
  std::size_t i = from;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    if (value > (kMax - digit) / 10) return negative ? -kMax - 1 : kMax;
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

// The decimal value of the digits in text[from, from + count); stops at the
// first character that is not a digit.
int digitsValue(const std::string& text, std::size_t from, std::size_t count) {
  int value = 0;
  for (std::size_t i = from; i < text.size() && i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') break;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

int CFTPClient::Abort() {
  // Inside a transfer the loop checks the request after each block; ABOR is
  // sent by the loop itself once it has stopped.
  if (m_fTransferInProgress) {
    m_fAbortTransfer = true;
    return 0;
  }
  m_fAbortTransfer = false;
  return SendSimpleCommand("ABOR");
}

int CFTPClient::Allocate(int size, const int* recordSize) {
  std::string command = "ALLO " + std::to_string(size);
  if (recordSize != nullptr) command += " R " + std::to_string(*recordSize);
  return SendSimpleCommand(command);
}

int CFTPClient::ChangeToParentDirectory() {
  return SendSimpleCommand("CDUP");
}

int CFTPClient::ChangeWorkingDirectory(const std::string& directory) {
  return SendSimpleCommand("CWD " + directory);
}

int CFTPClient::PrintWorkingDirectory() {
  return SendSimpleCommand("PWD");
}

int CFTPClient::MakeDirectory(const std::string& directory) {
  return SendSimpleCommand("MKD " + directory);
}

int CFTPClient::RemoveDirectory(const std::string& directory) {
  return SendSimpleCommand("RMD " + directory);
}

int CFTPClient::Delete(const std::string& file) {
  return SendSimpleCommand("DELE " + file);
}

int CFTPClient::Rename(const std::string& from, const std::string& to) {
  CReply reply;
  if (!SendCommand("RNFR " + from, reply)) return -1;
  if (reply.IsTransientNegative() || reply.IsPermanentNegative()) return 1;
  if (!reply.IsPositiveIntermediate()) return -1;
  return SendSimpleCommand("RNTO " + to);
}

int CFTPClient::FileSize(const std::string& file, std::int64_t& size) {
  // Servers refuse SIZE in ASCII mode, where the size would depend on line
  // ends. TYPE goes out only when the server's type is not Image already
  // (one round trip less per file on a long link); its outcome only matters
  // for the recorded representation.
  const CRepresentation image{CType::Image()};
  if (!m_apCurrentRepresentation || *m_apCurrentRepresentation != image) {
    CReply typeReply;
    if (SendCommand("TYPE I", typeReply) && typeReply.IsPositiveCompletion())
      m_apCurrentRepresentation = std::make_unique<CRepresentation>(image);
  }

  CReply reply;
  if (!SendCommand("SIZE " + file, reply)) return -1;
  size = leadingNumber(reply.Value(), 4);
  return SimpleErrorCheck(reply);
}

int CFTPClient::FileModificationTime(const std::string& file, std::string& time) {
  time.clear();
  CReply reply;
  if (!SendCommand("MDTM " + file, reply)) return -1;
  const std::string& text = reply.Value();
  if (text.size() >= 18) {
    std::string stamp = text.substr(4);
    stamp = stamp.substr(0, stamp.find('.'));  // fractions of a second
    if (stamp.size() == 14) time = stamp;
  }
  if (time.empty()) return -1;
  return SimpleErrorCheck(reply);
}

int CFTPClient::FileModificationTime(const std::string& file, std::tm& time) {
  time = std::tm{};
  std::string stamp;
  const int result = FileModificationTime(file, stamp);
  if (result != 0) return result;
  time.tm_year = digitsValue(stamp, 0, 4) - 1900;
  time.tm_mon = digitsValue(stamp, 4, 2) - 1;
  time.tm_mday = digitsValue(stamp, 6, 2);
  time.tm_hour = digitsValue(stamp, 8, 2);
  time.tm_min = digitsValue(stamp, 10, 2);
  time.tm_sec = digitsValue(stamp, 12, 2);
  return result;
}

int CFTPClient::FileStructure(const CStructure& structure) {
  switch (structure.AsEnum()) {
    case CStructure::T_enFileStructure::File:
      return SendSimpleCommand("STRU F");
    case CStructure::T_enFileStructure::Record:
      return SendSimpleCommand("STRU R");
    case CStructure::T_enFileStructure::Page:
      return SendSimpleCommand("STRU P");
  }
  return -1;
}

int CFTPClient::TransferMode(const CTransferMode& mode) {
  switch (mode.AsEnum()) {
    case CTransferMode::T_enTransferMode::Stream:
      return SendSimpleCommand("MODE S");
    case CTransferMode::T_enTransferMode::Block:
      return SendSimpleCommand("MODE B");
    case CTransferMode::T_enTransferMode::Compressed:
      return SendSimpleCommand("MODE C");
  }
  return -1;
}

int CFTPClient::Help(const std::string& topic) {
  return SendSimpleCommand(topic.empty() ? std::string("HELP") : "HELP " + topic);
}

int CFTPClient::Status(const std::string& path) {
  return SendSimpleCommand(path.empty() ? std::string("STAT") : "STAT " + path);
}

int CFTPClient::SiteParameters(const std::string& text) {
  return SendSimpleCommand("SITE " + text);
}

int CFTPClient::StructureMount(const std::string& path) {
  return SendSimpleCommand("SMNT " + path);
}

int CFTPClient::Reinitialize() {
  return SendSimpleCommand("REIN");
}

int CFTPClient::System() {
  return SendSimpleCommand("SYST");
}

int CFTPClient::Noop() {
  return SendSimpleCommand("NOOP");
}

int CFTPClient::Logout() {
  CReply reply;
  if (!SendCommand("QUIT", reply)) return -1;
  CloseControlChannel();
  return SimpleErrorCheck(reply);
}

}  // namespace nsFTP
