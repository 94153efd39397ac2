// The PASV reply parser, reached through CFTPClient::Passive on a client whose
// control connection plays "227 " followed by the input as the server's reply.
#pragma once

#include <peltools/FTPClient.h>

#include <string>

#include "fuzz/harness/Harness.h"
#include "fuzz/harness/ScriptSocket.h"

namespace peltools::fuzz {

inline void RunPasv(const std::uint8_t* data, std::size_t size, Findings& findings) {
  std::string reply = "227 " + std::string(reinterpret_cast<const char*>(data), size);
  if (reply.find('\n') == std::string::npos) reply += "\r\n";
  ScriptOptions options;
  Script script(reply, options, findings);
  nsFTP::CFTPClient client(new ScriptSocket(script, ScriptSocket::Role::Control, true), 1);

  unsigned long ip = 0x12345678;
  unsigned short port = 4321;
  const int result = client.Passive(ip, port);
  findings.Check(result == 0 || result == 1 || result == -1, "Passive outside 0, 1, -1");
  findings.Check(script.Commands().size() == 1 && script.Commands()[0] == "PASV",
                 "Passive sent something other than PASV");
  findings.Check(ip <= 0xFFFFFFFFUL, "an address above 32 bits");
  if (result != 0) {
    findings.Check(ip == 0x12345678 && port == 4321, "a failed parse changed ip or port");
    return;
  }
  // The address is written only when the closing ")" of "(h1,h2,h3,h4,p1,p2)"
  // came.
  const std::size_t open = reply.find('(');
  findings.Check(open != std::string::npos && reply.find(')', open) != std::string::npos,
                 "an address parsed from a reply without (...)");
}

}  // namespace peltools::fuzz
