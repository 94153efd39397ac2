// The tests' child processes (support/Process.h), on Linux and under wine:
// arguments arrive as given, the environment and folder are the child's own,
// streams go where they are told, time-outs, stops and the end of the object
// leave no child running.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Portable.h"
#include "support/Process.h"

namespace peltools::test {
namespace {

using namespace std::chrono_literals;

const std::string kChild = PROCESS_CHILD_EXE;

// Binary mode keeps line ends as written. A file that cannot be opened reads as an empty string,
// not an error, which waitForBeats relies on until the child has made its file.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

ProcessOptions piped() {
  ProcessOptions o;
  o.out = Stream::Pipe();
  o.err = Stream::Pipe();
  return o;
}

// Runs the child with args to its end and gives its output.
std::string outputOf(const std::vector<std::string>& args, ProcessOptions o = piped()) {
  // The checks are EXPECT because ASSERT returns without a value and so compiles only in void
  // functions.
  Process p;
  EXPECT_TRUE(p.Start(kChild, args, o)) << p.Error();
  EXPECT_EQ(p.Wait(), 0);
  // The child's end and the end of its output are waited for separately; Output() is read after
  // both, so that the text is complete.
  EXPECT_TRUE(p.WaitForOutputEnd(10s));
  return asLfText(p.Output());
}

TEST(ProcessArguments, ArriveExactlyAsGiven) {
  // Spaces, quotes and backslashes in every position the Windows command
  // line must quote, empty arguments and UTF-8 text.
  const std::vector<std::string> args = {"plain",
                                         "",
                                         "two words",
                                         "tab\there",
                                         "\"quoted\"",
                                         "back\\slash",
                                         "trailing\\",
                                         "trailing space\\",
                                         "before\\\"quote",
                                         "\\\\server\\share\\",
                                         "a\\\\\"b",
                                         "Gr\xc3\xbc\xc3\x9f"
                                         "e \xce\xa9",
                                         "%PATH%",
                                         "semi;colon & pipe | caret ^"};
  std::vector<std::string> all{"args"};
  all.insert(all.end(), args.begin(), args.end());
  std::string expected;
  // The brackets make an empty argument visible as "[]" and show a split one: "two words" must
  // give one line "[two words]", not "[two]" and "[words]".
  for (const std::string& a : args) expected += "[" + a + "]\n";
  EXPECT_EQ(outputOf(all), expected);
}

TEST(ProcessEnvironment, AdditionsReplaceAndUnsetRemoves) {
  // Both are set in the test's own environment before any child starts: one to be replaced through
  // env, one to be taken out through unset.
  setEnv("PELTOOLS_PROCESS_KEEP", "kept");
  setEnv("PELTOOLS_PROCESS_GONE", "present");
  ProcessOptions o = piped();
  o.env = {"PELTOOLS_PROCESS_NEW=fresh value", "PELTOOLS_PROCESS_KEEP=replaced"};
  o.unset = {"PELTOOLS_PROCESS_GONE"};
  EXPECT_EQ(outputOf({"env", "PELTOOLS_PROCESS_NEW"}, o), "fresh value\n");
  EXPECT_EQ(outputOf({"env", "PELTOOLS_PROCESS_KEEP"}, o), "replaced\n");
  EXPECT_EQ(outputOf({"env", "PELTOOLS_PROCESS_GONE"}, o), "<unset>\n");
  // The test's own environment is unchanged, and handed on without options.
  EXPECT_EQ(outputOf({"env", "PELTOOLS_PROCESS_GONE"}), "present\n");
  unsetEnv("PELTOOLS_PROCESS_KEEP");
  unsetEnv("PELTOOLS_PROCESS_GONE");
}

TEST(ProcessFolder, ChildRunsInTheGivenFolder) {
  const std::filesystem::path dir = makeTempFolder("process-cwd");
  ProcessOptions o = piped();
  o.cwd = dir.string();
  const std::string got = outputOf({"cwd"}, o);
  // The last character cut off is the line end the child prints. equivalent() asks whether both
  // paths lead to the same folder, so another spelling or a symbolic link on the way does no harm.
  EXPECT_TRUE(std::filesystem::equivalent(got.substr(0, got.size() - 1), dir)) << got;
  std::filesystem::remove_all(dir);
}

TEST(ProcessStatus, ExitStatusIsTheChilds) {
  // 0 and 255 are the ends of the range that a Linux exit status can hold.
  for (const int code : {0, 1, 3, 42, 255}) {
    Process p;
    ASSERT_TRUE(p.Start(kChild, {"exit", std::to_string(code)})) << p.Error();
    EXPECT_EQ(p.Wait(10s), code);
    EXPECT_FALSE(p.Running());
    EXPECT_EQ(p.Wait(), code) << "a second wait gives the same status";
  }
}

TEST(ProcessStreams, PipesCarryInputOutputAndErrorsApart) {
  Process p;
  ProcessOptions o = piped();
  o.in = Stream::Pipe();
  ASSERT_TRUE(p.Start(kChild, {"cat"}, o)) << p.Error();
  std::string big;
  // The lines come to 208890 bytes (120000 for "line " and the line ends, 88890 digits), while a
  // Linux pipe holds 65536 by default.
  for (int i = 0; i < 20000; ++i) big += "line " + std::to_string(i) + "\n";
  // More than a pipe holds: the reader must drain while the child writes.
  ASSERT_TRUE(p.WriteInput(big));
  // The child copies until its input ends, so without this it would never exit and the wait below
  // would time out.
  p.CloseInput();
  EXPECT_EQ(p.Wait(20s), 0);
  ASSERT_TRUE(p.WaitForOutputEnd(10s));
  EXPECT_EQ(asLfText(p.Output()), big);
  EXPECT_EQ(p.Errors(), "");

  Process both;
  ASSERT_TRUE(both.Start(kChild, {"both", "to out", "to err"}, piped())) << both.Error();
  EXPECT_EQ(both.Wait(10s), 0);
  ASSERT_TRUE(both.WaitForOutputEnd(10s));
  ASSERT_TRUE(both.WaitForErrorsEnd(10s));
  EXPECT_EQ(both.Output(), "to out");
  EXPECT_EQ(both.Errors(), "to err");
}

TEST(ProcessStreams, FilesAndOneStreamForBoth) {
  const std::filesystem::path dir = makeTempFolder("process-files");
  const std::filesystem::path in = dir / "in.txt", out = dir / "out.txt";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the child opens it.
  std::ofstream(in, std::ios::binary) << "from a file\n";
  {
    Process p;
    ProcessOptions o;
    o.in = Stream::File(in.string());
    o.out = Stream::File(out.string());
    ASSERT_TRUE(p.Start(kChild, {"cat"}, o)) << p.Error();
    EXPECT_EQ(p.Wait(10s), 0);
  }
  EXPECT_EQ(asLfText(readFile(out)), "from a file\n");
  {
    Process p;
    ProcessOptions o;
    // With true the file keeps what the first child wrote: "from a file\n" grows to "from a
    // file\nAB" and is not replaced.
    o.out = Stream::File(out.string(), true);
    // The child flushes its output before it writes its error text, so with both going to one
    // place the order is fixed: "A", then "B".
    o.errToOut = true;
    ASSERT_TRUE(p.Start(kChild, {"both", "A", "B"}, o)) << p.Error();
    EXPECT_EQ(p.Wait(10s), 0);
  }
  EXPECT_EQ(asLfText(readFile(out)), "from a file\nAB");
  {
    Process p;
    ProcessOptions o;
    o.out = Stream::Pipe();
    o.errToOut = true;
    ASSERT_TRUE(p.Start(kChild, {"both", "A", "B"}, o)) << p.Error();
    EXPECT_EQ(p.Wait(10s), 0);
    ASSERT_TRUE(p.WaitForOutputEnd(10s));
    EXPECT_EQ(p.Output(), "AB");
  }
  std::filesystem::remove_all(dir);
}

TEST(ProcessStart, FailuresSayWhatCouldNotBeStarted) {
  const std::filesystem::path dir = makeTempFolder("process-fail");
  // The same object serves all three failed starts, so a failure must leave it fit for another
  // Start.
  Process p;
  const std::string missing = (dir / "no-such-program").string();
  EXPECT_FALSE(p.Start(missing, {}));
  EXPECT_NE(p.Error().find("no-such-program"), std::string::npos) << p.Error();
  EXPECT_EQ(p.Id(), -1);

  ProcessOptions o;
  // The program itself exists here, so the start can fail only because of the input file, and the
  // message must name that file.
  o.in = Stream::File((dir / "no-such-input").string());
  EXPECT_FALSE(p.Start(kChild, {"cat"}, o));
  EXPECT_NE(p.Error().find("no-such-input"), std::string::npos) << p.Error();

  ProcessOptions badFolder;
  badFolder.cwd = (dir / "no-such-folder").string();
  EXPECT_FALSE(p.Start(kChild, {"cwd"}, badFolder));
  EXPECT_FALSE(p.Error().empty());
  std::filesystem::remove_all(dir);
}

// Whether the child still writes its heart beats into file.
bool stillBeating(const std::filesystem::path& file) {
  // The child must have begun to write before this is called (see waitForBeats): a file that is
  // still empty would look like that of a stopped child.
  const std::string before = readFile(file);
  // The children pause 20 ms between beats, so a living one adds up to about 15 in this time.
  std::this_thread::sleep_for(300ms);
  return readFile(file).size() > before.size();
}

bool waitForBeats(const std::filesystem::path& file) {
  // Polls for about 5 seconds at most (500 times 10 ms) and goes on as soon as the file has any
  // content.
  for (int i = 0; i < 500 && readFile(file).empty(); ++i) std::this_thread::sleep_for(10ms);
  return !readFile(file).empty();
}

TEST(ProcessStop, TimeOutThenStopEndsTheChild) {
  const std::filesystem::path dir = makeTempFolder("process-stop");
  const std::filesystem::path beats = dir / "beats";
  Process p;
  ASSERT_TRUE(p.Start(kChild, {"beat", beats.string()})) << p.Error();
  EXPECT_GT(p.Id(), 0);
  ASSERT_TRUE(waitForBeats(beats));
  EXPECT_EQ(p.Wait(100ms), std::nullopt) << "the child runs on";
  EXPECT_TRUE(p.Running());
  const int status = p.Stop();
#if defined(_WIN32)
  EXPECT_EQ(status, kTerminatedStatus);
#else
  EXPECT_EQ(status, 128 + 15);  // SIGTERM
#endif
  EXPECT_FALSE(p.Running());
  EXPECT_EQ(p.Id(), -1);
  // This has to come before the folder is removed: a missing file reads as empty both times, and
  // the check would pass even with the child still running.
  EXPECT_FALSE(stillBeating(beats));
  std::filesystem::remove_all(dir);
}

TEST(ProcessStop, ObjectsEndLeavesNoChild) {
  const std::filesystem::path dir = makeTempFolder("process-end");
  const std::filesystem::path beats = dir / "beats", moved = dir / "moved";
  {
    Process p;
    ASSERT_TRUE(p.Start(kChild, {"beat", beats.string()})) << p.Error();
    ASSERT_TRUE(waitForBeats(beats));
    // other is destroyed before p, so it is other's end that must stop the child; p, moved from,
    // must then end without harm.
    Process other = std::move(p);  // the child moves with the object
    EXPECT_TRUE(other.Running());
  }
  EXPECT_FALSE(stillBeating(beats));
  std::filesystem::remove_all(dir);
}

TEST(ProcessInterrupt, CtrlCReachesTheChild) {
  if (!Process::CanInterrupt())
    GTEST_SKIP() << "Windows has no Ctrl+C for a child without a console of the test's";
  Process p;
  ASSERT_TRUE(p.Start(kChild, {"interrupt"}, piped())) << p.Error();
  // The child prints "ready" only once its SIGINT handler is installed. A signal sent earlier
  // would end it by the default action, without status 5.
  ASSERT_TRUE(p.WaitForOutput("ready", 10s));
  ASSERT_TRUE(p.Interrupt());
  // 5 means that the handler ran; a child that sees no signal gives up after about 30 seconds with
  // status 1.
  EXPECT_EQ(p.Wait(10s), 5);
  ASSERT_TRUE(p.WaitForOutputEnd(10s));
  EXPECT_EQ(p.Output(), "ready\ninterrupted\n");
}

// Linux programs (Debian's python3 for the test servers and readers): on
// Windows under wine they run beneath a shell of Process's (see Process.h),
// and must then behave as on Linux: status, streams, folder, environment, stop.
class ProcessLinuxChild : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp leaves out the test's body, but TearDown still runs and removes the folder,
    // which was already made with the fixture object.
    if (!std::filesystem::exists("/bin/sh")) GTEST_SKIP() << "no /bin/sh";
  }
  std::filesystem::path dir = makeTempFolder("process-linux");
  void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(ProcessLinuxChild, StatusStreamsFolderAndEnvironmentAreTheProgramsOwn) {
  std::ofstream(dir / "in.txt", std::ios::binary) << "word\n";
  Process p;
  ProcessOptions o = piped();
  o.in = Stream::File((dir / "in.txt").string());
  o.cwd = dir.string();
  o.env = {"PELTOOLS_PROCESS_LINUX=linux value"};
  // "word" must come out twice, by two ways: read takes it from standard input, and cat finds
  // in.txt by its bare name only if the folder is the given one.
  ASSERT_TRUE(p.Start("/bin/sh",
                      {"-c",
                       "read x; echo \"got $x\"; echo \"$PELTOOLS_PROCESS_LINUX\"; cat in.txt; "
                       "echo oops >&2; exit 3"},
                      o))
      << p.Error();
  EXPECT_EQ(p.Wait(20s), 3);
  ASSERT_TRUE(p.WaitForOutputEnd(20s));
  ASSERT_TRUE(p.WaitForErrorsEnd(20s));
  EXPECT_EQ(p.Output(), "got word\nlinux value\nword\n");
  EXPECT_EQ(p.Errors(), "oops\n");

  for (const int code : {0, 1, 42}) {
    Process q;
    ASSERT_TRUE(q.Start("/bin/sh", {"-c", "exit " + std::to_string(code)})) << q.Error();
    EXPECT_EQ(q.Wait(20s), code);
  }
}

TEST_F(ProcessLinuxChild, OutputIsSeenWhileTheProgramRunsAndStopEndsIt) {
  Process p;
  ProcessOptions o = piped();
  o.errToOut = true;
  // exec puts sleep in the place of this shell, so no separate child of the shell is left for Stop
  // to miss. The text goes to the error stream and is seen in Output() only through errToOut.
  ASSERT_TRUE(p.Start("/bin/sh", {"-c", "echo listening >&2; exec sleep 60"}, o)) << p.Error();
  ASSERT_TRUE(p.WaitForOutput("listening", 20s)) << p.Output();
  EXPECT_GT(p.Id(), 0);
  EXPECT_TRUE(p.Running());
  EXPECT_EQ(p.Wait(200ms), std::nullopt);
  EXPECT_EQ(p.Stop(), 128 + 15);
  EXPECT_FALSE(p.Running());
}

TEST_F(ProcessLinuxChild, ObjectsEndStopsTheProgram) {
  const std::filesystem::path beats = dir / "beats";
  {
    Process p;
    // The loop writes to "beats" by its bare name, so cwd must be the fixture's folder for
    // waitForBeats to see the file.
    ASSERT_TRUE(p.Start("/bin/sh", {"-c", "while :; do echo beat >>beats; sleep 0.02; done"},
                        [&] {
                          ProcessOptions o;
                          o.cwd = dir.string();
                          return o;
                        }()))
        << p.Error();
    ASSERT_TRUE(waitForBeats(beats));
  }
  EXPECT_FALSE(stillBeating(beats));
}

}  // namespace
}  // namespace peltools::test
