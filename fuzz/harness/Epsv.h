// The EPSV reply parser, reached through CFTPClient::ExtendedPassive on a
// client whose control connection plays "229 " followed by the input as the
// server's reply. The port must be exactly what the parsing rules give for
// the reply text, written out plainly below.
#pragma once

#include <peltools/FTPClient.h>

#include <cstdint>
#include <string>

#include "fuzz/harness/Harness.h"
#include "fuzz/harness/ScriptSocket.h"

namespace peltools::fuzz {

namespace epsv_detail {

// "(<d><d><d><port><d>)": after the first "(", one printable character that
// is no digit, the same twice more, one to five digits of a port from 1 to
// 65535, the same character and ")". Anything after that is ignored.
inline bool Parse(const std::string& text, unsigned short& port) {
  const std::size_t open = text.find('(');
  if (open == std::string::npos) return false;
  const std::string rest = text.substr(open + 1);
  if (rest.size() < 3) return false;
  const char d = rest[0];
  const bool printable = d > ' ' && d <= '~';
  const bool digit = d >= '0' && d <= '9';
  if (!printable || digit || rest[1] != d || rest[2] != d) return false;
  std::size_t digits = 0;
  while (3 + digits < rest.size() && digits < 5 && rest[3 + digits] >= '0' &&
         rest[3 + digits] <= '9')
    ++digits;
  if (digits == 0) return false;
  const std::size_t after = 3 + digits;
  if (after + 1 >= rest.size() || rest[after] != d || rest[after + 1] != ')') return false;
  const unsigned long value = std::stoul(rest.substr(3, digits));
  if (value < 1 || value > 65535) return false;
  port = static_cast<unsigned short>(value);
  return true;
}

class ReplyText : public nsFTP::CFTPClient::CNotification {
 public:
  void OnReplyReceived(const nsFTP::CReply& reply) override { text = reply.Value(); }
  std::string text;
};

}  // namespace epsv_detail

inline void RunEpsv(const std::uint8_t* data, std::size_t size, Findings& findings) {
  std::string reply = "229 " + std::string(reinterpret_cast<const char*>(data), size);
  if (reply.find('\n') == std::string::npos) reply += "\r\n";
  ScriptOptions options;
  Script script(reply, options, findings);
  epsv_detail::ReplyText seen;
  nsFTP::CFTPClient client(new ScriptSocket(script, ScriptSocket::Role::Control, true), 1);
  client.AttachObserver(&seen);

  unsigned short port = 4321;
  const int result = client.ExtendedPassive(port);
  findings.Check(script.Commands().size() == 1 && script.Commands()[0] == "EPSV",
                 "ExtendedPassive sent something other than EPSV");
  nsFTP::CReply parsed;
  parsed.Set(seen.text);
  if (!parsed.IsPositiveCompletion()) {
    findings.Check(result == -1 || result == 1, "ExtendedPassive without a 2xx reply");
    findings.Check(port == 4321, "port changed without a 2xx reply");
    return;
  }
  unsigned short expected = 4321;
  const bool ok = epsv_detail::Parse(seen.text, expected);
  findings.Check(result == (ok ? 0 : -1), "ExtendedPassive result differs from the parsing rules");
  findings.Check(port == expected, "port differs from the parsing rules");
  findings.Check(!ok || port != 0, "port 0 accepted");
}

}  // namespace peltools::fuzz
