// Logon: the logon data, the firewall kinds and the logon sequences.
#include <peltools/FTPClient.h>

#include <array>
#include <iterator>

#include "net/ftp/ReportSite.h"

namespace nsFTP {

namespace {

using FwType = CFirewallType::T_enFirewallType;

struct FirewallNames {
  FwType type;
  const char* display;
  const char* storage;
};

constexpr std::array<FirewallNames, 9> kFirewallNames{{
    {FwType::None, "no firewall", "NO_FIREWALL"},
    {FwType::SiteHostName, "SITE hostname", "SITE_HOSTNAME"},
    {FwType::UserAfterLogon, "USER after logon", "USER_AFTER_LOGON"},
    {FwType::ProxyOpen, "proxy OPEN", "PROXY_OPEN"},
    {FwType::Transparent, "Transparent", "TRANSPARENT"},
    {FwType::UserWithNoLogon, "USER with no logon", "USER_WITH_NO_LOGON"},
    {FwType::UserFireIDatRemotehost, "USER fireID@remotehost", "USER_FIREID@REMOTEHOST"},
    {FwType::UserRemoteIDatRemoteHostFireID, "USER remoteID@remotehost fireID",
     "USER_REMOTEID@REMOTEHOST_FIREID"},
    {FwType::UserRemoteIDatFireIDatRemoteHost, "USER remoteID@fireID@remotehost",
     "USER_REMOTEID@FIREID@REMOTEHOST"},
}};

const FirewallNames* findNames(FwType type) {
  for (const FirewallNames& names : kFirewallNames) {
    if (names.type == type) return &names;
  }
  return nullptr;
}

// Logon sequences: triples of (command, next on 2xx, next on 3xx). A next
// step is the index of its triple's first number; kLoggedOn and kFailed end
// the logon. Indexed by the firewall type's value.
constexpr int kLoggedOn = -2;
constexpr int kFailed = -1;
constexpr int kMaxSequence = 18;

struct Sequence {
  int length;
  int steps[kMaxSequence];
};

constexpr std::array<Sequence, 9> kSequences{{
    {9, {0, -2, 3, 1, -2, 6, 2, -2, -1}},
    {18, {3, 6, 3, 4, 6, -1, 5, -1, 9, 0, -2, 12, 1, -2, 15, 2, -2, -1}},
    {15, {3, 6, 3, 4, 6, -1, 6, -2, 9, 1, -2, 12, 2, -2, -1}},
    {12, {7, 3, 3, 0, -2, 6, 1, -2, 9, 2, -2, -1}},
    {15, {3, 6, 3, 4, 6, -1, 0, -2, 9, 1, -2, 12, 2, -2, -1}},
    {9, {6, -2, 3, 1, -2, 6, 2, -2, -1}},
    {15, {8, 6, 3, 4, 6, -1, 0, -2, 9, 1, -2, 12, 2, -2, -1}},
    {9, {9, -1, 3, 1, -2, 6, 2, -2, -1}},
    {9, {10, -2, 3, 11, -2, 6, 2, -2, -1}},
}};

// Shown to observers in place of a secret; always the same length, so that
// not even the length of a password shows.
constexpr const char* kMask = "********";

struct LogonCommand {
  std::string wire;
  std::string shown;
};

LogonCommand logonCommand(int code, const CLogonInfo& info) {
  std::string host = info.Hostname();
  if (info.Hostport() != 21) {
    host += ':';
    host += std::to_string(info.Hostport());
  }
  const std::string mask = kMask;
  switch (code) {
    case 0: {
      const std::string c = "USER " + info.Username();
      return {c, c};
    }
    case 1:
      return {"PASS " + info.Password(), "PASS " + mask};
    case 2: {
      const std::string c = "ACCT " + info.Account();
      return {c, c};
    }
    case 3: {
      const std::string c = "USER " + info.FwUsername();
      return {c, c};
    }
    case 4:
      return {"PASS " + info.FwPassword(), "PASS " + mask};
    case 5: {
      const std::string c = "SITE " + host;
      return {c, c};
    }
    case 6: {
      const std::string c = "USER " + info.Username() + "@" + host;
      return {c, c};
    }
    case 7: {
      const std::string c = "OPEN " + host;
      return {c, c};
    }
    case 8: {
      const std::string c = "USER " + info.FwUsername() + "@" + host;
      return {c, c};
    }
    case 9: {
      const std::string c = "USER " + info.Username() + "@" + host + " " + info.FwUsername();
      return {c, c};
    }
    case 10: {
      const std::string c = "USER " + info.Username() + "@" + info.FwUsername() + "@" + host;
      return {c, c};
    }
    case 11:
      return {"PASS " + info.Password() + "@" + info.FwPassword(), "PASS " + mask + "@" + mask};
    default:
      return {};
  }
}

}  // namespace

// ---- CFirewallType --------------------------------------------------------------

std::string CFirewallType::AsDisplayString() const {
  const FirewallNames* names = findNames(m_enFirewallType);
  return names != nullptr ? names->display : std::string();
}

std::string CFirewallType::AsStorageString() const {
  const FirewallNames* names = findNames(m_enFirewallType);
  return names != nullptr ? names->storage : std::string();
}

void CFirewallType::GetAllTypes(std::vector<CFirewallType>& types) {
  types.clear();
  for (const FirewallNames& names : kFirewallNames) types.push_back(CFirewallType(names.type));
}

// ---- CLogonInfo -----------------------------------------------------------------

CLogonInfo::CLogonInfo() = default;

CLogonInfo::CLogonInfo(const std::string& hostname, unsigned short hostport,
                       const std::string& username, const std::string& password,
                       const std::string& account)
    : m_strHostname(hostname),
      m_ushHostport(hostport),
      m_strUsername(username),
      m_strPassword(password),
      m_strAccount(account) {}

CLogonInfo::CLogonInfo(const std::string& hostname, unsigned short hostport,
                       const std::string& username, const std::string& password,
                       const std::string& account, const std::string& fwHostname,
                       const std::string& fwUsername, const std::string& fwPassword,
                       unsigned short fwPort, const CFirewallType& fwType)
    : m_strHostname(hostname),
      m_ushHostport(hostport),
      m_strUsername(username),
      m_strPassword(password),
      m_strAccount(account),
      m_strFwHostname(fwHostname),
      m_strFwUsername(fwUsername),
      m_strFwPassword(fwPassword),
      m_ushFwPort(fwPort),
      m_FwType(fwType) {}

void CLogonInfo::SetHost(const std::string& hostname, unsigned short hostport,
                         const std::string& username, const std::string& password,
                         const std::string& account) {
  m_strHostname = hostname;
  m_ushHostport = hostport;
  m_strUsername = username;
  m_strPassword = password;
  m_strAccount = account;
}

void CLogonInfo::SetFirewall(const std::string& fwHostname, const std::string& fwUsername,
                             const std::string& fwPassword, unsigned short fwPort,
                             const CFirewallType& fwType) {
  m_strFwHostname = fwHostname;
  m_strFwUsername = fwUsername;
  m_strFwPassword = fwPassword;
  m_ushFwPort = fwPort;
  m_FwType = fwType;
}

// ---- Login ----------------------------------------------------------------------

bool CFTPClient::Login(const CLogonInfo& info) {
  m_LastLogonInfo = info;

  const bool viaFirewall = info.FwType() != CFirewallType::None();
  const std::string& host = viaFirewall ? info.FwHost() : info.Hostname();
  const unsigned short port = viaFirewall ? info.FwPort() : info.Hostport();

  if (IsConnected()) Logout();
  if (!PrepareTls(info)) return false;
  if (!OpenControlChannel(host, port)) return false;
  const CTlsSettings::Mode tls = info.Tls().GetMode();
  // Implicit TLS: even the greeting comes over TLS.
  if (tls == CTlsSettings::Mode::Implicit && !StartControlTls(info)) return false;

  CReply reply;
  if (!GetResponse(reply) || !reply.IsPositiveCompletion()) return false;
  if (tls != CTlsSettings::Mode::None && !NegotiateTls(info)) return false;

  const auto typeIndex = static_cast<std::size_t>(info.FwType().AsEnum());
  if (typeIndex >= kSequences.size()) return false;
  const Sequence& sequence = kSequences[typeIndex];

  int step = 0;
  // Every sequence only moves forward; the bound guards the table itself.
  for (int rounds = 0; rounds < kMaxSequence; ++rounds) {
    if (step < 0 || step + 2 >= sequence.length) break;
    const LogonCommand command = logonCommand(sequence.steps[step], info);
    if (!SendCommandShown(command.wire, command.shown) || !GetResponse(reply)) return false;

    int next = 0;
    if (reply.IsPositiveCompletion()) {
      next = sequence.steps[step + 1];
    } else if (reply.IsPositiveIntermediate()) {
      next = sequence.steps[step + 2];
    } else {
      return false;
    }

    if (next == kFailed) {
      ReportError("Logon failed.", PELTOOLS_FTP_SITE);
      return false;
    }
    if (next == kLoggedOn) return m_fKeepLogonFolder || ChangeWorkingDirectory("/") == 0;
    step = next;
  }
  return false;
}

}  // namespace nsFTP
