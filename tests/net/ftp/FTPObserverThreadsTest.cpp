// One observer watching clients that run on threads of their own, as a
// desktop host's single progress window does: attaching, detaching and the
// destructors of both sides race against each other. Built and run under
// ThreadSanitizer as well (scripts/check.sh), where a race is a failure even
// when it happens not to corrupt anything.
#include <gtest/gtest.h>
#include <peltools/FTPClient.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/FtpServer.h"

namespace {

using nsFTP::CFTPClient;
using nsFTP::CLogonInfo;

// Counts what every client tells it, from whichever thread.
class SharedObserver : public CFTPClient::CNotification {
 public:
  void OnCommandSent(const std::string& command) override {
    if (command == "NOOP") ++noops;
  }
  void OnError(const std::string& message, const std::string&, unsigned long) override {
    const std::lock_guard<std::mutex> lock(mutex);
    errors.push_back(message);
  }

  std::atomic<int> noops{0};
  std::mutex mutex;
  std::vector<std::string> errors;
};

// Runs body on threads threads at once and waits for them.
template <class F>
void OnThreads(int threads, F body) {
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) running.emplace_back([&body, t] { body(t); });
  for (std::thread& thread : running) thread.join();
}

// No connection: only the links between clients and observers change, as
// fast as the threads can. Each client dies attached to the shared observer
// while the other threads attach theirs; observers of a client's own die
// attached to it.
TEST(ObserverThreads, AttachmentsChangeSafelyFromManyThreads) {
  auto shared = std::make_unique<SharedObserver>();
  OnThreads(8, [&](int) {
    for (int round = 0; round < 2000; ++round) {
      CFTPClient client(nsSocket::CreateDefaultBlockingSocketInstance(), 1);
      client.AttachObserver(shared.get());
      {
        CFTPClient::CNotification own;
        client.AttachObserver(&own);
        client.DetachObserver(shared.get());
        client.AttachObserver(shared.get());
        client.AttachObserver(shared.get());  // once is kept
      }
      // A copy attaches itself to the same observers; both die attached.
      CFTPClient copy(client);
      if (round % 2 == 0) copy.DetachObserver(shared.get());
    }
  });
  // The observer's destructor visits every client it still records: there
  // must be none, or it would write into destroyed clients.
  shared.reset();
  SUCCEED();
}

// The same against a real server: each thread logs on, talks and logs off a
// few times with the shared observer attached, which hears every one.
TEST(ObserverThreads, OneObserverHearsClientsOnSeveralThreads) {
  peltools::test::FtpServer server;
  ASSERT_TRUE(server.Start());
  SharedObserver shared;
  constexpr int kThreads = 4;
  constexpr int kRounds = 3;
  std::atomic<int> logons{0};
  OnThreads(kThreads, [&](int) {
    for (int round = 0; round < kRounds; ++round) {
      CFTPClient client(nsSocket::CreateDefaultBlockingSocketInstance(), 10);
      client.AttachObserver(&shared);
      if (!client.Login(CLogonInfo(server.Host(), server.Port(), server.User(), server.Password())))
        continue;
      ++logons;
      (void)client.Noop();
      // Leaving attached: the destructor's logout is heard too, then the
      // client unlinks itself while the other threads keep attaching.
    }
  });
  EXPECT_EQ(logons, kThreads * kRounds) << server.Log();
  EXPECT_EQ(shared.noops, kThreads * kRounds);
  const std::lock_guard<std::mutex> lock(shared.mutex);
  EXPECT_TRUE(shared.errors.empty()) << shared.errors.front();
}

}  // namespace
