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
// Interrupt is not offered there (CanInterrupt is false): Ctrl+C exists only
// as a console event for the processes of a console, and the tests run
// without one; tests that need it skip with that reason.
//
// Windows under wine (8.0), starting a Linux program such as
// "/usr/bin/python3": measured, CreateProcessW with the command line
// "Z:\usr\bin\python3 ..." succeeds, but it hands back no process handle
// (hProcess is NULL, the process id is made up), so there is nothing to wait
// for, no exit status (GetExitCodeProcess on it fails; whatever a caller then
// reports, it is not the program's) and nothing for TerminateProcess or a
// job object to end. Of the standard handles, a file given as standard output
// reaches the program, a pipe does not (its reader sees the end at once),
// and the program's standard error goes to the test's own, whatever was given.
// So a Linux program (a path starting with "/" whose file is no Windows
// "MZ" program) is started here beneath /bin/sh, which
//   - enters the folder, takes the environment changes through /usr/bin/env,
//     and opens the standard streams itself: files as given, a Pipe as a file
//     in a private folder that Output/Errors and WaitFor* follow as it grows;
//   - writes the program's Linux process id and, at its end, its real exit
//     status into that folder; Wait and Running read them;
//   - is stopped by Linux's kill (TERM, then KILL after the grace time),
//     started through wine the same way.
// What remains different for a Linux program under wine: standard input can
// be Null or a File but not a Pipe (Start refuses it), WriteInput has nothing
// to write to, Interrupt is not offered, and if the test process itself is
// killed the Linux program is not (Linux's PR_SET_PDEATHSIG needs a Linux
// parent); the object's end stops it in every other case.
// ProcessTest (tests/tools) checks all of this on both systems.
#pragma once

#include <chrono>
#include <filesystem>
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

/// The path under which a Linux program (Debian's python3) reaches the file
/// path names: on Windows under wine the Linux path of its drive's folder,
/// elsewhere path itself; "" when wine cannot map it.
std::string linuxPath(const std::filesystem::path& path);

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
  bool StartLinux(const std::string& program, const std::vector<std::string>& args,
                  const ProcessOptions& options);
  std::unique_ptr<State> state_;
};

}  // namespace peltools::test
