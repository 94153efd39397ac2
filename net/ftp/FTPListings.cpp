// Directory listings over a data connection: LIST (parsed entries or the
// raw lines), NLST (names) and MLSD (machine entries), each read as ASCII
// text through ExecuteDatachannelCommand (FTPDataConnection.cpp) and bounded
// in size.
#include <peltools/FTPClient.h>

#include <algorithm>
#include <functional>
#include <string>

#include "net/ftp/FTPListParse.h"
#include "net/ftp/FTPMachineList.h"
#include "net/ftp/ReportSite.h"

namespace nsFTP {

namespace {

// The sink of a listing: the text of the answer, bounded. Each line costs its
// bytes and kListingLineCost more (what a line takes once it is a string of
// its own); past kMaxListingSize the rest is not kept and the transfer is
// asked to stop.
class BoundedListing : public ITransferNotification {
 public:
  BoundedListing(CFTPClient& client, COutputStream& output) : m_client(client), m_output(output) {}

  void OnBlockReceived(const std::vector<char>& buffer, long count) override {
    if (count <= 0 || m_fTooLarge) return;
    const auto bytes = static_cast<std::size_t>(count);
    m_nCost += bytes + kListingLineCost * static_cast<std::size_t>(std::count(
                                              buffer.begin(), buffer.begin() + count, '\n'));
    if (m_nCost > CFTPClient::kMaxListingSize) {
      m_fTooLarge = true;
      (void)m_client.Abort();
      return;
    }
    m_output.OnBlockReceived(buffer, count);
  }
  void OnBlockWanted(std::vector<char>& /*buffer*/, std::size_t& count) override { count = 0; }

  bool TooLarge() const { return m_fTooLarge; }

 private:
  static constexpr std::size_t kListingLineCost = 32;
  CFTPClient& m_client;
  COutputStream& m_output;
  std::size_t m_nCost = 0;
  bool m_fTooLarge = false;
};

// The lines of a listing text. Servers end them with CR LF, some with LF
// alone, and some leave the last one without any line end: each of these
// is a line. A CR before the LF belongs to the line end.
//   "a\r\nb\nc" => "a", "b", "c";   "a\r\n\r\n" => "a", "";   "" => none
void SplitListing(const std::string& text, std::vector<std::string>& lines) {
  lines.clear();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos) end = text.size();
    if (end > start && text[end - 1] == '\r') --end;
    lines.emplace_back(text, start, end - start);
    start = next;
  }
}

}  // namespace

bool CFTPClient::ReceiveLines(const CDatachannelCmd& command, const std::string& path, bool passive,
                              std::vector<std::string>& lines) {
  COutputStream output(m_strEolCharacterSequence);
  BoundedListing bounded(*this, output);
  CReply reply;
  if (!ExecuteDatachannelCommand(command, path, CRepresentation(CType::ASCII()), passive, 0,
                                 &bounded, reply)) {
    if (bounded.TooLarge()) {
      ReportError("Listing larger than " + std::to_string(kMaxListingSize / (1024 * 1024)) +
                      " MiB: not read to its end",
                  PELTOOLS_FTP_SITE);
    }
    return false;
  }
  SplitListing(output.GetBuffer(), lines);
  return true;
}

bool CFTPClient::ReceiveEntries(const CDatachannelCmd& command, const std::string& path,
                                bool passive, std::vector<nsSP::RCIPtr<CFTPFileStatus>>& entries,
                                const std::function<bool(std::string&, CFTPFileStatus&)>& parse) {
  std::vector<std::string> lines;
  if (!ReceiveLines(command, path, passive, lines)) return false;
  entries.clear();
  for (std::string& line : lines) {
    nsSP::RCIPtr<CFTPFileStatus> entry(new CFTPFileStatus);
    if (!parse(line, *entry)) continue;
    entry->Path() = path;
    entries.push_back(entry);
  }
  return true;
}

bool CFTPClient::ReceiveLinesAfterPath(const CDatachannelCmd& command, const std::string& path,
                                       bool passive, std::vector<std::string>& lines) {
  if (!ReceiveLines(command, path, passive, lines)) return false;
  for (std::string& line : lines) line.insert(0, path);
  return true;
}

bool CFTPClient::List(const std::string& path, std::vector<nsSP::RCIPtr<CFTPFileStatus>>& entries,
                      bool passive) {
  CFTPListParser parser;
  return ReceiveEntries(
      CDatachannelCmd::LIST(), path, passive, entries,
      [&](std::string& line, CFTPFileStatus& entry) { return parser.Parse(entry, line); });
}

bool CFTPClient::List(const std::string& path, std::vector<std::string>& lines, bool passive) {
  return ReceiveLinesAfterPath(CDatachannelCmd::LIST(), path, passive, lines);
}

bool CFTPClient::NameList(const std::string& path,
                          std::vector<nsSP::RCIPtr<CFTPFileStatus>>& entries, bool passive) {
  return ReceiveEntries(CDatachannelCmd::NLST(), path, passive, entries,
                        [](std::string& line, CFTPFileStatus& entry) {
                          entry.Name() = std::move(line);
                          return true;
                        });
}

bool CFTPClient::NameList(const std::string& path, std::vector<std::string>& lines, bool passive) {
  return ReceiveLinesAfterPath(CDatachannelCmd::NLST(), path, passive, lines);
}

bool CFTPClient::MachineList(const std::string& path,
                             std::vector<nsSP::RCIPtr<CFTPFileStatus>>& entries, bool passive) {
  return ReceiveEntries(CDatachannelCmd::MLSD(), path, passive, entries,
                        [](std::string& line, CFTPFileStatus& entry) {
                          MachineEntryKind kind = MachineEntryKind::Unknown;
                          if (!ParseMachineLine(line, entry, &kind)) return false;
                          return kind != MachineEntryKind::Current &&
                                 kind != MachineEntryKind::Parent;
                        });
}

}  // namespace nsFTP
