// The data commands, each one FTP command on the control connection that
// prepares a transfer: TYPE, PASV and PORT, EPSV and EPRT, REST, the parsers
// of the PASV and EPSV replies, and the text of each transfer command (RETR,
// STOR, LIST...). The data connections that use them are in
// FTPDataConnection.cpp.
#include <peltools/FTPClient.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "net/ftp/ReportSite.h"

namespace nsFTP {

using nsSocket::CSocketAddress;

namespace {

// "192.168.1.5": four decimal numbers of 0 to 255 with a dot between them,
// nothing else.
bool isDottedQuad(std::string_view text) {
  for (int part = 0; part < 4; ++part) {
    // Consume the dot before every number but the first.
    if (part != 0) {
      if (text.empty() || text.front() != '.') return false;
      text.remove_prefix(1);
    }
    // Consume one to three digits of a value up to 255.
    unsigned value = 0;
    std::size_t digits = 0;
    while (digits < text.size() && digits < 4 && text[digits] >= '0' && text[digits] <= '9')
      value = value * 10 + static_cast<unsigned>(text[digits++] - '0');
    if (digits == 0 || digits > 3 || value > 255) return false;
    text.remove_prefix(digits);
  }
  return text.empty();
}

}  // namespace

// ---- TYPE, PASV, PORT, REST -----------------------------------------------------

int CFTPClient::RepresentationType(const CRepresentation& representation, unsigned long size) {
  std::string command;
  switch (representation.Type().AsEnum()) {
    case CType::T_enType::ASCII:
      command = "TYPE A";
      break;
    case CType::T_enType::EBCDIC:
      command = "TYPE E";
      break;
    case CType::T_enType::Image:
      command = "TYPE I";
      break;
    case CType::T_enType::LocalByte:
      command = "TYPE L " + std::to_string(size);
      break;
    default:
      return -1;
  }
  if (representation.Type() == CType::T_enType::ASCII ||
      representation.Type() == CType::T_enType::EBCDIC) {
    switch (representation.Format().AsEnum()) {
      case CTypeFormat::T_enTypeFormat::NonPrint:
        command += " N";
        break;
      case CTypeFormat::T_enTypeFormat::TelnetFormat:
        command += " T";
        break;
      case CTypeFormat::T_enTypeFormat::CarriageControl:
        command += " C";
        break;
      default:
        return -1;
    }
  }

  CReply reply;
  if (!SendCommand(command, reply)) return -1;
  // "TYPE A N" is the full form of the default type, yet some servers take
  // only the short one (pyftpdlib answers 504): they get "TYPE A" once more,
  // which means the same.
  const bool asciiNonPrint = representation.Type() == CType::T_enType::ASCII &&
                             representation.Format() == CTypeFormat::T_enTypeFormat::NonPrint;
  if (asciiNonPrint && reply.IsPermanentNegative()) {
    const std::string code = reply.Code();
    if ((code == "500" || code == "501" || code == "504") && !SendCommand("TYPE A", reply))
      return -1;
  }
  const int result = SimpleErrorCheck(reply);
  // Keep the record of the server's type true, whoever changed it, so that
  // transfers send TYPE exactly when the server's type must change.
  if (result == 0) m_apCurrentRepresentation = std::make_unique<CRepresentation>(representation);
  return result;
}

int CFTPClient::Passive(unsigned long& ip, unsigned short& port) {
  CReply reply;
  if (!SendCommand("PASV", reply)) return -1;
  if (!reply.IsPositiveCompletion()) return SimpleErrorCheck(reply);
  return GetIpAddressFromResponse(reply.Value(), ip, port) ? 0 : -1;
}

int CFTPClient::DataPort(const std::string& ip, unsigned short port) {
  // Another text would give the server numbers that are no bytes.
  if (!isDottedQuad(ip)) {
    ReportError("PORT not sent: '" + ip + "' is no IPv4 address", PELTOOLS_FTP_SITE);
    return -1;
  }
  std::string command =
      "PORT " + ip + "," + std::to_string(port >> 8) + "," + std::to_string(port & 0xFF);
  std::replace(command.begin(), command.end(), '.', ',');
  CReply reply;
  if (!SendCommand(command, reply)) return -1;
  return SimpleErrorCheck(reply);
}

int CFTPClient::Restart(std::uint64_t offset) {
  CReply reply;
  if (!SendCommand("REST " + std::to_string(offset), reply)) return -1;
  if (reply.IsPositiveIntermediate()) return 0;
  if (reply.IsTransientNegative() || reply.IsPermanentNegative()) return 1;
  return -1;
}

// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)", each number 0 to 255. ip
// and port are written only when the closing ")" is reached.
bool CFTPClient::GetIpAddressFromResponse(const std::string& text, unsigned long& ip,
                                          unsigned short& port) {
  enum class State { BeforeAddress, Address, PortHigh, PortLow, Done };
  State state = State::BeforeAddress;
  unsigned long address = 0;
  unsigned long number = 0;
  int numbersInAddress = 0;
  unsigned short portValue = 0;

  for (const char c : text) {
    if (state == State::Done) break;
    if (state == State::BeforeAddress) {
      if (c == '(') state = State::Address;
      continue;
    }
    if (c >= '0' && c <= '9') {
      number = number * 10 + static_cast<unsigned long>(c - '0');
      // Each number is one byte: a larger one would spill into its
      // neighbour ("1,256" would give port 1).
      if (number > 255) return false;
      continue;
    }
    switch (state) {
      case State::Address:
        if (c != ',') return false;
        ++numbersInAddress;
        address += numbersInAddress < 4 ? number << (32 - 8 * numbersInAddress) : number;
        if (numbersInAddress == 4) state = State::PortHigh;
        break;
      case State::PortHigh:
        if (c != ',') return false;
        portValue = static_cast<unsigned short>(number << 8);
        state = State::PortLow;
        break;
      case State::PortLow:
        if (c != ')') return false;
        portValue = static_cast<unsigned short>(portValue + number);
        state = State::Done;
        break;
      default:
        return false;
    }
    number = 0;
  }
  if (state != State::Done) return false;
  ip = address & 0xFFFFFFFFUL;
  port = portValue;
  return true;
}

std::string CFTPClient::GetCmdString(const CDatachannelCmd& command,
                                     const std::string& path) const {
  switch (command.AsEnum()) {
    case CDatachannelCmd::T_enDatachannelCmd::LIST:
      return path.empty() ? "LIST" : "LIST " + path;
    case CDatachannelCmd::T_enDatachannelCmd::NLST:
      return path.empty() ? "NLST" : "NLST " + path;
    case CDatachannelCmd::T_enDatachannelCmd::RETR:
      return "RETR " + path;
    case CDatachannelCmd::T_enDatachannelCmd::STOR:
      return "STOR " + path;
    case CDatachannelCmd::T_enDatachannelCmd::STOU:
      return "STOU " + path;
    case CDatachannelCmd::T_enDatachannelCmd::APPE:
      return "APPE " + path;
    case CDatachannelCmd::T_enDatachannelCmd::MLSD:
      return path.empty() ? "MLSD" : "MLSD " + path;
  }
  return std::string();
}

// ---- EPSV and EPRT --------------------------------------------------------------

// "229 Entering Extended Passive Mode (|||6446|)": after "(", the delimiter
// (a printable character other than a digit) three times, the port's decimal
// digits, the delimiter and ")". The port must lie in 1 to 65535.
bool CFTPClient::GetPortFromExtendedResponse(const std::string& text, unsigned short& port) {
  const std::size_t open = text.find('(');
  if (open == std::string::npos || open + 5 >= text.size()) return false;
  const char delimiter = text[open + 1];
  if (delimiter < 33 || delimiter > 126 || (delimiter >= '0' && delimiter <= '9')) return false;
  if (text[open + 2] != delimiter || text[open + 3] != delimiter) return false;
  std::size_t i = open + 4;
  unsigned long value = 0;
  const std::size_t digitsStart = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - digitsStart < 5) {
    value = value * 10 + static_cast<unsigned long>(text[i] - '0');
    ++i;
  }
  if (i == digitsStart || i + 1 >= text.size()) return false;
  if (text[i] != delimiter || text[i + 1] != ')') return false;
  if (value == 0 || value > 65535) return false;
  port = static_cast<unsigned short>(value);
  return true;
}

int CFTPClient::ExtendedPassive(unsigned short& port, CReply& reply) {
  if (!SendCommand("EPSV", reply)) return -1;
  if (!reply.IsPositiveCompletion()) return SimpleErrorCheck(reply);
  return GetPortFromExtendedResponse(reply.Value(), port) ? 0 : -1;
}

int CFTPClient::ExtendedPassive(unsigned short& port) {
  CReply reply;
  return ExtendedPassive(port, reply);
}

int CFTPClient::ExtendedDataPort(const CSocketAddress& address) {
  const std::string command = "EPRT |" + std::string(address.IsIPv6() ? "2" : "1") + "|" +
                              address.Text() + "|" + std::to_string(address.Port()) + "|";
  CReply reply;
  if (!SendCommand(command, reply)) return -1;
  return SimpleErrorCheck(reply);
}

}  // namespace nsFTP
