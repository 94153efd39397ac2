// A child process for the tests, on Linux and on Windows alike: started from
// an argument list in a folder of its own, with environment additions and its
// standard streams from files, pipes or nowhere; waited for with a time-out,
// stopped or interrupted, and never left running when the object goes.
//
//   Process p;
//   ProcessOptions o;
//   o.cwd = dir;
//   o.out = Stream::Pipe();
//   ASSERT_TRUE(p.Start("/usr/bin/python3", {"server.py", "--port", "2121"}, o)) << p.Error();
//   ASSERT_TRUE(p.WaitForOutput("ready", std::chrono::seconds(10)));
//   ...
//   p.Stop();
//
// Linux: fork and execve (the program is a path, PATH is not searched). The
// child gets PR_SET_PDEATHSIG SIGKILL, so it dies with the test even when the
// test itself is killed; note that Linux sends it when the thread that
// started the child ends, so start long-lived children from the test's main
// thread. Stop sends SIGTERM, then SIGKILL after the grace time; Interrupt
// sends SIGINT. A child killed by a signal has the exit status 128 + signal.
//
// Windows: CreateProcessW with a command line quoted as the C runtime's and
// CommandLineToArgvW's reading splits it back into the same arguments, a
// UTF-16 environment block, and only the child's own three standard handles
// inherited. The child runs in a job object that kills it when the last
// handle to the job closes, which happens when the test process ends in
// any way. Stop calls TerminateProcess (exit status kTerminatedStatus).
// Interrupt is not available: a console control event reaches a process only
// through a shared console, and a child in a process group of its own has
// Ctrl+C disabled; Interrupt returns false there and tests skip.
//
// Windows under wine, starting a Linux program (a command line such as
// "/usr/bin/python3 script.py"): wine runs it with fork and exec, hands it
// the standard handles as its file descriptors 0, 1 and 2, so files and
// pipes work as for a Windows child, and passes it the environment block.
// The process handle wine gives back, however, is not the Linux process:
//   - the exit status is always 1, whatever the Linux program returned, so a
//     test can only tell from its output or files how it went
//     (Process::LinuxChildUnderWine() says when that holds);
//   - the handle is signalled as soon as the Linux program has been started,
//     not when it ends; Wait returns at once. A pipe from it reaches its end
//     only when the program closes it, which is the way to wait for it;
//   - TerminateProcess and the job object do not reach the Linux process.
//     Stop therefore also closes the child's pipes and, for a Linux program,
//     asks the wine host to end it: a Linux child started here must be one
//     that ends by itself or when its standard input closes, or the test
//     must end it by other means (a server: through its own protocol).
// The measurements behind this are in the Process tests
// (tests/support/ProcessTest.cpp), which run on both systems.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace peltools::test {

/// Where one standard stream of the child goes.
struct Stream {
  enum class Kind { Inherit, Null, File, Pipe };
  Kind kind = Kind::Null;
  std::string path;  // Kind::File: read (standard input) or created/truncated
  bool append = false;

  static Stream Inherit() { return {Kind::Inherit, {}, false}; }
  static Stream Null() { return {Kind::Null, {}, false}; }
  static Stream File(std::string path, bool append = false) {
    return {Kind::File, std::move(path), append};
  }
  static Stream Pipe() { return {Kind::Pipe, {}, false}; }
};

struct ProcessOptions {
  std::string cwd;                 // the child's working folder; empty: the test's own
  std::vector<std::string> env;    // "NAME=value" entries added to the test's environment
  std::vector<std::string> unset;  // names removed from it
  Stream in = Stream::Null();
  Stream out = Stream::Inherit();
  Stream err = Stream::Inherit();
  // Standard error into the same place as standard output (its pipe or file).
  bool errToOut = false;
};

/// Exit status a child stopped by Stop has on Windows (128 + SIGTERM, as on Linux).
inline constexpr int kTerminatedStatus = 143;

class Process {
 public:
  Process();
  ~Process();  // stops the child if it still runs
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;

  /// Starts program with args (UTF-8). False, with Error() saying why, when
  /// a file, a pipe or the program itself could not be opened or started.
  bool Start(const std::string& program, const std::vector<std::string>& args,
             const ProcessOptions& options = {});
  const std::string& Error() const;

  /// The system's process id, or -1 before Start and after the child ended.
  long Id() const;
  bool Running();

  /// Waits for the child's end: its exit status (see above for signals and
  /// for Linux children under wine), or nothing when timeout passed first.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  int Wait();  // without a time-out

  /// Ends the child: SIGTERM, and SIGKILL when it has not ended within grace;
  /// TerminateProcess on Windows. Its exit status, or -1 when none was started.
  int Stop(std::chrono::milliseconds grace = std::chrono::seconds(5));
  /// Ctrl+C: SIGINT on Linux. False where the system cannot send it.
  bool Interrupt();
  static bool CanInterrupt();

  /// Writes to the child's standard input pipe; CloseInput ends it.
  bool WriteInput(const std::string& text);
  void CloseInput();

  /// What the child wrote to its output or error pipe so far.
  std::string Output() const;
  std::string Errors() const;
  /// Waits until the child's pipe is at its end (the child and whatever it
  /// started closed it) and gives all of it; false on time-out.
  bool WaitForOutputEnd(std::chrono::milliseconds timeout);
  bool WaitForErrorsEnd(std::chrono::milliseconds timeout);
  /// Waits until the output (or errors) pipe holds text; false when the pipe
  /// ended or timeout passed first.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout);
  bool WaitForErrors(const std::string& text, std::chrono::milliseconds timeout);

  /// True on Windows under wine when program is a Linux executable (a path
  /// starting with "/"): its exit status is not the program's (see above).
  static bool LinuxChildUnderWine(const std::string& program);
  /// Whether this test runs on Windows under wine.
  static bool UnderWine();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace peltools::test
