// The PASV reply parser, reached through CFTPClient::Passive on a client whose
// control connection plays "227 " followed by the input as the server's reply.
// The address and port must be exactly what the parsing rules give for the
// reply text, written out plainly below.
#pragma once

#include <peltools/FTPClient.h>

#include <cstdint>
#include <string>

#include "fuzz/harness/Harness.h"
#include "fuzz/harness/ScriptSocket.h"

namespace peltools::fuzz {

namespace pasv_detail {

// "(h1,h2,h3,h4,p1,p2)": skip to "(", four numbers ended by ",", the port's
// high byte ended by ",", its low byte ended by ")"; anything else in the
// brackets fails, and so does any number above 255.
inline bool Parse(const std::string& text, unsigned long& ip, unsigned short& port) {
  std::size_t i = text.find('(');
  if (i == std::string::npos) return false;
  ++i;
  auto number = [&](char end, std::uint64_t& value) {
    value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + static_cast<std::uint64_t>(text[i++] - '0');
      if (value > 255) return false;
    }
    if (i >= text.size() || text[i] != end) return false;
    ++i;
    return true;
  };
  std::uint64_t address = 0;
  std::uint64_t n = 0;
  for (int k = 0; k < 4; ++k) {
    if (!number(',', n)) return false;
    address += k < 3 ? n << (24 - 8 * k) : n;
  }
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  if (!number(',', high) || !number(')', low)) return false;
  ip = static_cast<unsigned long>(address & 0xFFFFFFFFu);
  port = static_cast<unsigned short>(static_cast<unsigned short>(high << 8) + low);
  return true;
}

class ReplyText : public nsFTP::CFTPClient::CNotification {
 public:
  void OnReplyReceived(const nsFTP::CReply& reply) override { text = reply.Value(); }
  std::string text;
};

}  // namespace pasv_detail

inline void RunPasv(const std::uint8_t* data, std::size_t size, Findings& findings) {
  std::string reply = "227 " + std::string(reinterpret_cast<const char*>(data), size);
  if (reply.find('\n') == std::string::npos) reply += "\r\n";
  ScriptOptions options;
  Script script(reply, options, findings);
  pasv_detail::ReplyText seen;
  nsFTP::CFTPClient client(new ScriptSocket(script, ScriptSocket::Role::Control, true), 1);
  client.AttachObserver(&seen);

  unsigned long ip = 0x12345678;
  unsigned short port = 4321;
  const int result = client.Passive(ip, port);
  findings.Check(script.Commands().size() == 1 && script.Commands()[0] == "PASV",
                 "Passive sent something other than PASV");
  nsFTP::CReply parsed;
  parsed.Set(seen.text);
  if (!parsed.IsPositiveCompletion()) {
    // Only a 2xx reply is parsed; the others give the result convention.
    findings.Check(result == -1 || result == 1, "Passive without a 2xx reply");
    findings.Check(ip == 0x12345678 && port == 4321, "ip or port changed without a 2xx reply");
    return;
  }
  unsigned long expectedIp = 0x12345678;
  unsigned short expectedPort = 4321;
  const bool ok = pasv_detail::Parse(seen.text, expectedIp, expectedPort);
  findings.Check(result == (ok ? 0 : -1), "Passive result differs from the parsing rules");
  findings.Check(ip == expectedIp && port == expectedPort,
                 "address or port differs from the parsing rules");
}

}  // namespace peltools::fuzz
