// Helpers of the control-connection tests: an observer that keeps the
// transcript, and a client logged on to a scripted server.
#pragma once

#include <gtest/gtest.h>
#include <peltools/FTPClient.h>

#include <string>
#include <vector>

#include "support/ScriptedFtpServer.h"

namespace peltools::test {

/// Records what a client showed and reported.
class Transcript : public nsFTP::CFTPClient::CNotification {
 public:
  void OnError(const std::string& message, const std::string& sourceFile,
               unsigned long line) override {
    errors.push_back(message);
    errorFiles.push_back(sourceFile);
    errorLines.push_back(line);
  }
  void OnCommandSent(const std::string& command) override { sent.push_back(command); }
  void OnReplyReceived(const nsFTP::CReply& reply) override {
    replies.push_back(reply.Value());
    codes.push_back(reply.Code());
  }

  bool HasError(const std::string& part) const {
    for (const std::string& e : errors) {
      if (e.find(part) != std::string::npos) return true;
    }
    return false;
  }

  std::vector<std::string> errors;
  std::vector<std::string> errorFiles;
  std::vector<unsigned long> errorLines;
  std::vector<std::string> sent;
  std::vector<std::string> replies;
  std::vector<std::string> codes;
};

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
    log.sent.clear();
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

  Transcript log;
  nsFTP::CFTPClient client;
  ScriptedFtpServer server;
  std::size_t logonCommands = 0;
};

}  // namespace peltools::test
