// An FTP observer for the tests: records everything a client shows its
// observers (commands, replies, errors with their source places, transfer
// starts and ends, data blocks), for the tests to compare.
#pragma once

#include <peltools/FTPClient.h>

#include <functional>
#include <string>
#include <vector>

namespace peltools::test {

// Turns each client callback into plain data that a test can compare after the transfer: texts and
// totals are appended to public vectors, and block callbacks add to counters. Entries stay in
// arrival order and pile up over the object's whole life; only TakeCommands empties a list, so the
// other records span several transfers. Nothing here locks, so reading the fields while another
// thread runs callbacks would be a data race.
class RecordingObserver : public nsFTP::CFTPClient::CNotification {
 public:
  void OnError(const std::string& message, const std::string& sourceFile,
               unsigned long line) override {
    // The three error vectors grow together, so the same index in each describes one error.
    errors.push_back(message);
    errorFiles.push_back(sourceFile);
    errorLines.push_back(line);
  }
  void OnReceiveStart() override { ++receiveStarts; }
  void OnReceiveEnd(std::int64_t total) override { receiveTotals.push_back(total); }
  void OnDataReceived(const std::vector<char>& buffer, long count) override {
    ++blocksReceived;
    bytesReceived += count;
    // Keeps the address, not the bytes: compare it to see whether a buffer is reused, but don't
    // read through it once the caller's vector may be gone.
    lastBuffer = &buffer;
    // The hook runs after the counters are updated, so it sees totals that include this block. An
    // empty std::function would throw when called, hence the test.
    if (onDataReceived) onDataReceived(count);
  }
  void OnDataSent(const std::vector<char>& /*buffer*/, long count) override {
    ++blocksSent;
    bytesSent += count;
    if (onDataSent) onDataSent(count);
  }
  void OnDownloadStart(const std::string& remote, const std::string& local,
                       std::int64_t size) override {
    downloadStarts.push_back(remote + " > " + local + " " + std::to_string(size));
  }
  void OnDownloadEnd(const std::string& remote, const std::string& local, std::int64_t size,
                     bool flag) override {
    // Remote name first, flag last: "/a" to "b" with size 5 and true gives "/a > b 5 1". The
    // upload records put the local name first.
    downloadEnds.push_back(remote + " > " + local + " " + std::to_string(size) + " " +
                           (flag ? "1" : "0"));
  }
  void OnUploadStart(const std::string& local, const std::string& remote,
                     std::int64_t size) override {
    uploadStarts.push_back(local + " > " + remote + " " + std::to_string(size));
  }
  void OnUploadEnd(const std::string& local, const std::string& remote,
                   std::int64_t size) override {
    uploadEnds.push_back(local + " > " + remote + " " + std::to_string(size));
  }
  void OnCommandSent(const std::string& command) override { commands.push_back(command); }
  void OnReplyReceived(const nsFTP::CReply& reply) override {
    replies.push_back(reply.Value());
    codes.push_back(reply.Code());
  }

  /// Whether an error message contains part.
  bool HasError(const std::string& part) const {
    for (const std::string& e : errors) {
      if (e.find(part) != std::string::npos) return true;
    }
    return false;
  }

  /// The error messages, each followed by a line feed.
  std::string ErrorText() const {
    std::string text;
    for (const std::string& e : errors) text += e + "\n";
    return text;
  }

  /// The commands sent since the last call, and forget them.
  std::vector<std::string> TakeCommands() {
    std::vector<std::string> taken;
    // The swap leaves commands empty, so a later CommandsStartingWith finds only what was sent
    // after this call.
    taken.swap(commands);
    return taken;
  }

  /// The commands starting with prefix, in order.
  std::vector<std::string> CommandsStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& c : commands) {
      // compare stops at the end of c, so a command shorter than prefix simply doesn't match; an
      // empty prefix matches every command.
      if (c.compare(0, prefix.size(), prefix) == 0) found.push_back(c);
    }
    return found;
  }

  std::vector<std::string> commands;
  std::vector<std::string> replies;
  std::vector<std::string> codes;
  std::vector<std::string> errors;
  std::vector<std::string> errorFiles;
  std::vector<unsigned long> errorLines;
  std::vector<std::string> downloadStarts, downloadEnds, uploadStarts, uploadEnds;
  std::vector<std::int64_t> receiveTotals;
  int receiveStarts = 0;
  long blocksReceived = 0, bytesReceived = 0, blocksSent = 0, bytesSent = 0;
  const std::vector<char>* lastBuffer = nullptr;
  std::function<void(long)> onDataReceived;
  std::function<void(long)> onDataSent;
};

}  // namespace peltools::test
