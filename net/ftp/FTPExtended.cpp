// FEAT, extended passive and active mode (EPSV, EPRT), the address of the
// control connection's peer, and machine listings (MLSD, MLST).
#include <peltools/FTPClient.h>

#include <string>
#include <string_view>

#include "net/ftp/FTPMachineList.h"
#include "net/ftp/ReportSite.h"
#include "platform/socket.h"

namespace nsFTP {

using nsSocket::CBlockingSocketException;
using nsSocket::CSocketAddress;

namespace {

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// The lines of a reply text (joined with "\r\n" by GetResponse).
std::vector<std::string_view> ReplyLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (;;) {
    const std::size_t end = text.find("\r\n");
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 2);
  }
  return lines;
}

}  // namespace

// ---- FEAT -----------------------------------------------------------------------

bool CFTPClient::Features(std::vector<std::string>& features) {
  features.clear();
  if (!m_fFeaturesKnown) {
    if (!IsConnected()) return false;
    CReply reply;
    if (!SendCommand("FEAT", reply)) return false;
    m_vFeatures.clear();
    // "211-Features:", one feature per line (each after a space), "211 End".
    // Any other answer (500, 502: no FEAT) leaves the list empty.
    if (reply.IsPositiveCompletion()) {
      const std::vector<std::string_view> lines = ReplyLines(reply.Value());
      for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        std::string_view line = lines[i];
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string_view::npos) continue;
        line.remove_prefix(start);
        m_vFeatures.emplace_back(line);
      }
    }
    m_fFeaturesKnown = true;
  }
  features = m_vFeatures;
  return true;
}

bool CFTPClient::HasFeature(const std::string& name, std::string* parameters) {
  std::vector<std::string> features;
  if (!Features(features)) return false;
  for (const std::string& feature : features) {
    const std::size_t space = feature.find(' ');
    if (!EqualsNoCase(std::string_view(feature).substr(0, space), name)) continue;
    if (parameters != nullptr) {
      *parameters = space == std::string::npos ? std::string() : feature.substr(space + 1);
    }
    return true;
  }
  return false;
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

int CFTPClient::AnnounceDataPort(const CSocketAddress& address) {
  if (address.IsIPv6()) return ExtendedDataPort(address);
  return DataPort(address.ToIPv4().DottedDecimal(), address.Port());
}

bool CFTPClient::PassivePort(const CSocketAddress& server, unsigned short& port) {
  const bool extended = (m_fExtendedPassive || server.IsIPv6()) && !m_fExtendedPassiveRefused;
  if (extended) {
    CReply reply;
    const int result = ExtendedPassive(port, reply);
    if (result == 0) return true;
    if (reply.IsPositiveCompletion()) {
      // The server took EPSV but named no usable port: nothing to connect to.
      ReportError("The EPSV reply names no port: " + reply.Value(), PELTOOLS_FTP_SITE);
      return false;
    }
    // A permanent refusal: this server has no EPSV, PASV serves from now on.
    // Anything else (no reply, 4xx) ends this data connection only.
    if (!reply.IsPermanentNegative()) return false;
    m_fExtendedPassiveRefused = true;
  }
  unsigned long ip = 0;
  return Passive(ip, port) == 0;
}

// The OS knows the peer, of either family, for the library's own sockets
// (a host's own IBlockingSocket may hand out any number as its handle, so the
// OS is never asked about it); otherwise the host the logon connected to is
// looked up again.
bool CFTPClient::ControlPeer(CSocketAddress& peer) {
  const nsSocket::SocketHandle handle = *m_apSckControlConnection;
  const bool own =
      dynamic_cast<const nsSocket::CBlockingSocket*>(m_apSckControlConnection.get()) != nullptr;
  CSocketAddress address;
  if (handle != 0 && own && peltools::platform::peerAddressOf(handle, address)) {
    peer = address;
    return true;
  }
  const bool viaFirewall = m_LastLogonInfo.FwType() != CFirewallType::None();
  const std::string& host = viaFirewall ? m_LastLogonInfo.FwHost() : m_LastLogonInfo.Hostname();
  try {
    const std::vector<CSocketAddress> found =
        m_apSckControlConnection->ResolveHost(host.c_str(), 0, m_enAddressFamily);
    if (found.empty()) return false;
    peer = found.front();
    return true;
  } catch (CBlockingSocketException&) {
    return false;
  }
}

// ---- MLSD and MLST --------------------------------------------------------------

bool CFTPClient::MachineList(const std::string& path,
                             std::vector<nsSP::RCIPtr<CFTPFileStatus>>& entries, bool passive) {
  std::vector<std::string> lines;
  if (!ReceiveLines(CDatachannelCmd::MLSD(), path, passive, lines)) return false;
  entries.clear();
  for (const std::string& line : lines) {
    nsSP::RCIPtr<CFTPFileStatus> entry(new CFTPFileStatus);
    MachineEntryKind kind = MachineEntryKind::Unknown;
    if (!ParseMachineLine(line, *entry, &kind)) continue;
    if (kind == MachineEntryKind::Current || kind == MachineEntryKind::Parent) continue;
    entry->Path() = path;
    entries.push_back(entry);
  }
  return true;
}

int CFTPClient::MachineStatus(const std::string& path, CFTPFileStatus& status) {
  CReply reply;
  if (!SendCommand(path.empty() ? "MLST" : "MLST " + path, reply)) return -1;
  if (!reply.IsPositiveCompletion()) return SimpleErrorCheck(reply);
  // "250-Listing /a", " type=file;size=3; /a", "250 End": the entry is the
  // first line after the first that starts with a space.
  const std::vector<std::string_view> lines = ReplyLines(reply.Value());
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty() || lines[i][0] != ' ') continue;
    CFTPFileStatus parsed;
    if (!ParseMachineLine(lines[i].substr(1), parsed)) return -1;
    parsed.Path() = path;
    status = parsed;
    return 0;
  }
  return -1;
}

}  // namespace nsFTP
