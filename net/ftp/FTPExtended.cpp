// Extensions answered on the control connection: FEAT (what the server
// offers, learnt once per connection) and MLST (the machine entry of one
// path). EPSV and EPRT are in FTPDataCommands.cpp with the other data
// commands, MLSD in FTPListings.cpp with the other listings.
#include <peltools/FTPClient.h>

#include <string>
#include <string_view>

#include "net/ftp/AsciiText.h"
#include "net/ftp/FTPMachineList.h"

namespace nsFTP {

namespace {

using ascii::EqualsNoCase;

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

// ---- MLST -----------------------------------------------------------------------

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
