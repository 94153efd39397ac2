// Helpers of the control-connection tests: a client logged on to a scripted
// server, its observer recording what it shows.
#pragma once

#include <gtest/gtest.h>
#include <peltools/FTPClient.h>

#include <string>
#include <vector>

#include "support/RecordingObserver.h"
#include "support/ScriptedFtpServer.h"

namespace peltools::test {

/// A client (1-second time-out) attached to a transcript and a scripted
/// server. The server is declared last so that it goes first: a client still
/// connected at the end then sees the connection closed at once instead of
/// waiting for an answer to its QUIT.
class ScriptedSessionTest : public ::testing::Test {
 protected:
  ScriptedSessionTest() : client(new nsSocket::CBlockingSocket, 1, 2048, 0) {
    client.AttachObserver(&log);
  }

  nsFTP::CLogonInfo Logon(const std::string& user = "anonymous",
                          const std::string& password = "") const {
    return nsFTP::CLogonInfo(server.Host(), server.Port(), user, password);
  }

  /// Scripts greeting, USER and CWD / and logs on as anonymous.
  ::testing::AssertionResult LogOn() {
    server.Reply("220 ready");
    server.Reply("230 logged on");
    server.Reply("250 root");
    if (!client.Login(Logon())) return ::testing::AssertionFailure() << "Login failed";
    logonCommands = server.Commands().size();
    log.commands.clear();
    log.replies.clear();
    log.codes.clear();
    return ::testing::AssertionSuccess();
  }

  /// The commands the server received after LogOn().
  std::vector<std::string> CommandsAfterLogon() const {
    std::vector<std::string> all = server.Commands();
    if (all.size() <= logonCommands) return {};
    return std::vector<std::string>(all.begin() + static_cast<long>(logonCommands), all.end());
  }

  RecordingObserver log;
  nsFTP::CFTPClient client;
  ScriptedFtpServer server;
  std::size_t logonCommands = 0;
};

}  // namespace peltools::test
