// peltool ftp sync end to end against pyftpdlib, run as a process: the
// summary, a second run that moves nothing, a dry run, --delete, uploads over
// several connections, and the exit status of a job with a failure; and get
// and put of several files in one logon.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "support/FtpServer.h"
#include "support/TestFiles.h"
#include "tools/PeltoolFixture.h"

namespace fs = std::filesystem;
using peltools::test::Child;
using peltools::test::FtpServer;
using peltools::test::FtpServerOptions;
using peltools::test::Peltool;
using peltools::test::RunResult;
using peltools::test::slurp;
using peltools::test::startProgram;

namespace {

class PeltoolSync : public Peltool {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start());
    const long long old = static_cast<long long>(std::time(nullptr)) - 3600;
    for (const char* name : {"job/a.txt", "job/scans/s1.las", "job/scans/deep/s2.las"}) {
      fs::create_directories((server.Home() / name).parent_path());
      std::ofstream(server.Home() / name, std::ios::binary) << "data of " << name;
      ASSERT_TRUE(peltools::test::SetFileTime(server.Home() / name, old));
    }
    fs::create_directories(server.Home() / "job" / "empty");
  }
  std::string url(const std::string& path) const {
    return "ftp://" + server.User() + "@" + server.Host() + ":" + std::to_string(server.Port()) +
           "/" + path;
  }
  RunResult sync(std::vector<std::string> args) {
    args.insert(args.begin(), {"ftp", "sync"});
    return run(args, {"PELTOOL_FTP_PASSWORD=" + server.Password()});
  }

  FtpServer server;
};

// "sent 3, skipped 0, failed 0, 0.0 MB in 0.1 s"
std::regex Summary(const std::string& counts) {
  return std::regex("^" + counts + ", [0-9]+\\.[0-9] MB in [0-9]+\\.[0-9] s\n$");
}

TEST_F(PeltoolSync, DownloadOnlyWhatChanged) {
  RunResult r = sync({url("job"), "here"});
  ASSERT_EQ(r.status, 0) << r.err << server.Log();
  EXPECT_TRUE(std::regex_search(r.out, Summary("sent 3, skipped 0, failed 0"))) << r.out;
  EXPECT_EQ(read("here/scans/deep/s2.las"), "data of job/scans/deep/s2.las");
  EXPECT_TRUE(fs::is_directory(path("here/empty")));

  r = sync({url("job"), "here"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::regex_search(r.out, Summary("sent 0, skipped 3, failed 0"))) << r.out;

  // A dry run names what it would do and does nothing.
  std::ofstream(server.Home() / "job" / "a.txt", std::ios::binary) << "changed";
  write("here/extra.txt", "not on the server");
  r = sync({url("job"), "here", "--dry-run", "--delete"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("would send a.txt\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("would delete extra.txt\n"), std::string::npos) << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("would send 1, skipped 2, failed 0"))) << r.out;
  EXPECT_EQ(read("here/a.txt"), "data of job/a.txt");
  EXPECT_TRUE(fs::exists(path("here/extra.txt")));

  r = sync({url("job"), "here", "--delete", "--parallel", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::regex_search(r.out, Summary("sent 1, skipped 2, failed 0"))) << r.out;
  EXPECT_EQ(read("here/a.txt"), "changed");
  EXPECT_FALSE(fs::exists(path("here/extra.txt")));
}

TEST_F(PeltoolSync, UploadOverSeveralConnections) {
  RunResult r = sync({url("job"), "here"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = sync({"here", url("up"), "--parallel", "3"});
  ASSERT_EQ(r.status, 0) << r.err << server.Log();
  EXPECT_TRUE(std::regex_search(r.out, Summary("sent 3, skipped 0, failed 0"))) << r.out;
  EXPECT_EQ(slurp((server.Home() / "up" / "scans" / "deep" / "s2.las").string()),
            "data of job/scans/deep/s2.las");
  EXPECT_TRUE(fs::is_directory(server.Home() / "up" / "empty"));
  r = sync({"here", url("up")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::regex_search(r.out, Summary("sent 0, skipped 3, failed 0"))) << r.out;
}

// A folder that cannot be made fails with everything in it (scans,
// scans/deep and their two files) and the job's status is 1; the rest is
// still copied.
TEST_F(PeltoolSync, FailedFileFailsTheJobOnly) {
  fs::create_directories(path("here"));
  write("here/scans", "a file where the server has a folder");
  const RunResult r = sync({url("job"), "here"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("failed scans: "), std::string::npos) << r.err;
  EXPECT_TRUE(std::regex_search(r.out, Summary("sent 1, skipped 0, failed 4"))) << r.out;
  EXPECT_EQ(read("here/a.txt"), "data of job/a.txt");
}

std::size_t Logons(const std::string& log) {
  std::size_t n = 0;
  for (std::size_t at = log.find("<- USER "); at != std::string::npos;
       at = log.find("<- USER ", at + 1)) {
    ++n;
  }
  return n;
}

// get and put take several files, and get a folder's files by a pattern,
// in one logon; a missing file is reported and the others still come.
TEST_F(PeltoolSync, SeveralFilesInOneLogon) {
  fs::create_directories(path("in"));
  RunResult r = run(
      {"ftp", "get", url("job/scans/deep/s2.las"), url("job/missing.txt"), url("job/a.txt"), "in"},
      {"PELTOOL_FTP_PASSWORD=" + server.Password()});
  EXPECT_EQ(r.status, 5) << r.err;
  EXPECT_NE(r.err.find("download of job/missing.txt failed"), std::string::npos) << r.err;
  EXPECT_EQ(read("in/s2.las"), "data of job/scans/deep/s2.las");
  EXPECT_EQ(read("in/a.txt"), "data of job/a.txt");
  EXPECT_EQ(Logons(server.Log()), 1u) << server.Log();

  fs::create_directories(path("pattern"));
  std::ofstream(server.Home() / "job" / "scans" / "s2.las", std::ios::binary) << "second";
  std::ofstream(server.Home() / "job" / "scans" / "notes.txt", std::ios::binary) << "not las";
  r = run({"ftp", "get", url("job/scans/s*.las"), "pattern"},
          {"PELTOOL_FTP_PASSWORD=" + server.Password()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(files(), (std::set<std::string>{"in", "pattern"}));
  EXPECT_EQ(read("pattern/s1.las"), "data of job/scans/s1.las");
  EXPECT_EQ(read("pattern/s2.las"), "second");
  EXPECT_FALSE(fs::exists(path("pattern/notes.txt")));
  EXPECT_FALSE(fs::exists(path("pattern/deep")));

  r = run({"ftp", "put", "in/a.txt", "in/s2.las", url("job/")},
          {"PELTOOL_FTP_PASSWORD=" + server.Password()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp((server.Home() / "job" / "s2.las").string()), "data of job/scans/deep/s2.las");
  EXPECT_EQ(Logons(server.Log()), 3u);
}

// A refused logon exits 4 with the server's words, as get and put do; a
// server that is not there exits 3.
TEST_F(PeltoolSync, LogonFailuresHaveTheirOwnStatus) {
  RunResult r = run({"ftp", "sync", url("job"), "here"}, {"PELTOOL_FTP_PASSWORD=wrong"});
  EXPECT_EQ(r.status, 4) << r.out << r.err;
  EXPECT_NE(r.err.find("login refused by the server (530"), std::string::npos) << r.err;

  const std::string gone = url("job");
  server.Stop();
  r = sync({gone, "here", "--retry", "0"});
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_NE(r.err.find("cannot connect to "), std::string::npos) << r.err;
}

// A server that goes away in the middle of a file: the file is tried again
// after a pause, logged on again and continued where it was cut (REST), once
// the server is back on its port; without retries the job exits 3. A get of
// several files retries each of them so.
TEST_F(PeltoolSync, RetryContinuesAFileAfterTheConnectionWasCut) {
  std::string data(1500000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919) % 251);
  FtpServerOptions slowly;
  slowly.sendRate = 400000;
  auto first = std::make_unique<FtpServer>(slowly);
  ASSERT_TRUE(first->Start());
  const long long old = static_cast<long long>(std::time(nullptr)) - 3600;
  const auto place = [&](FtpServer& s) {
    fs::create_directories(s.Home() / "job");
    std::ofstream(s.Home() / "job" / "big.bin", std::ios::binary) << data;
    return peltools::test::SetFileTime(s.Home() / "job" / "big.bin", old);
  };
  ASSERT_TRUE(place(*first));
  const std::string where =
      "ftp://" + first->User() + "@" + first->Host() + ":" + std::to_string(first->Port()) + "/job";
  const auto partArrives = [&](const std::string& name) {
    for (int i = 0; i < 200; ++i) {
      std::error_code e;
      if (fs::exists(path(name)) && fs::file_size(path(name), e) > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  };
  const std::vector<std::string> env = {"PELTOOL_FTP_PASSWORD=" + first->Password()};
  // A child's output as run() gives it: lines end in LF also under wine.
  const auto finish = [](Child& c) {
    RunResult result = c.finish();
    for (std::string* text : {&result.out, &result.err}) {
      text->erase(std::remove(text->begin(), text->end(), '\r'), text->end());
    }
    return result;
  };

  // No retry left: exit 3, the cause named.
  Child child = startProgram(PELTOOL_EXE, {"ftp", "sync", where, "cut", "--retry", "0"},
                             dir.Path().string(), env);
  ASSERT_TRUE(partArrives("cut/big.bin"));
  first->Stop();
  RunResult r = finish(child);
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_NE(r.err.find("failed big.bin: "), std::string::npos) << r.err;

  // The same port again, for the retries to find.
  FtpServerOptions same = slowly;
  same.port = first->Port();
  first = std::make_unique<FtpServer>(same);
  ASSERT_TRUE(first->Start());
  ASSERT_TRUE(place(*first));
  child = startProgram(PELTOOL_EXE, {"ftp", "sync", where, "here", "--retry", "5"},
                       dir.Path().string(), env);
  ASSERT_TRUE(partArrives("here/big.bin"));
  first->Stop();
  FtpServerOptions fast;
  fast.port = same.port;
  FtpServer second(fast);
  ASSERT_TRUE(second.Start());
  ASSERT_TRUE(place(second));
  r = finish(child);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(std::regex_search(
      r.err, std::regex("peltool ftp: big\\.bin: connection lost \\(.*\\); retry 1 of 5 in 1 s")))
      << r.err;
  EXPECT_TRUE(std::regex_search(r.out, Summary("sent 1, skipped 0, failed 0"))) << r.out;
  EXPECT_TRUE(read("here/big.bin") == data);
  EXPECT_NE(second.Log().find("<- REST "), std::string::npos) << second.Log();

  // A get of several files retries the same way, each file on its own.
  second.Stop();
  first = std::make_unique<FtpServer>(same);
  ASSERT_TRUE(first->Start());
  ASSERT_TRUE(place(*first));
  fs::create_directories(path("many"));
  child = startProgram(
      PELTOOL_EXE, {"ftp", "get", where + "/big.bin", where + "/big.bin", "many", "--retry", "5"},
      dir.Path().string(), env);
  ASSERT_TRUE(partArrives("many/big.bin.part"));
  first->Stop();
  FtpServer third(fast);
  ASSERT_TRUE(third.Start());
  ASSERT_TRUE(place(third));
  r = finish(child);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("; retry 1 of 5 in 1 s"), std::string::npos) << r.err;
  EXPECT_TRUE(read("many/big.bin") == data);
  EXPECT_NE(third.Log().find("<- REST "), std::string::npos) << third.Log();
}

TEST_F(PeltoolSync, BadCommandLines) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"a", "b"},
                                               {url("job"), url("x")},
                                               {url("job")},
                                               {url("job"), "here", "--parallel", "0"}}) {
    const RunResult r = sync(args);
    EXPECT_EQ(r.status, 2) << r.err;
  }
  // Several files: one server, a folder to go into.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{
            "get", url("job/a.txt"),
            "ftp://other@" + server.Host() + ":" + std::to_string(server.Port()) + "/job/b.txt"},
        {"get", url("job/a.txt"), url("job/b.txt"), "no-such-folder"},
        {"put", "a", "b", url("job/c.txt")}}) {
    std::vector<std::string> words = {"ftp"};
    words.insert(words.end(), args.begin(), args.end());
    const RunResult r = run(words, {"PELTOOL_FTP_PASSWORD=" + server.Password()});
    EXPECT_EQ(r.status, 2) << r.err;
  }
}

}  // namespace
