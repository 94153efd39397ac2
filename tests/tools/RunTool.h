// Runs a program of the build as a child process and collects what it said.
#pragma once

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/Process.h"
#include "support/TestFiles.h"

namespace peltools::test {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

inline std::string slurp(const std::string& path) {
  return ReadFile(path);
}

/// The options of a run: folder cwd, standard input from the file input
/// ("/dev/null": none, on both systems), output and errors into pipes, the
/// extra environment entries ("NAME=value") added to the test's own and the
/// entries named in unset ("NAME") removed.
inline ProcessOptions runOptions(const std::string& cwd, const std::vector<std::string>& env,
                                 const std::string& input, const std::vector<std::string>& unset) {
  ProcessOptions o;
  o.cwd = cwd;
  o.env = env;
  o.unset = unset;
  o.in = input == "/dev/null" ? Stream::Null() : Stream::File(input);
  o.out = Stream::Pipe();
  o.err = Stream::Pipe();
  return o;
}

/// A child started by startProgram; finish() waits for it and collects its output.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args,
        const ProcessOptions& options) {
    if (!process_.Start(program, args, options)) startError_ = process_.Error();
  }
  /// The system's process id, -1 when it did not start or has ended.
  long pid() const { return process_.Id(); }
  /// Ctrl+C (SIGINT); false where the system has none for a child.
  bool interrupt() { return process_.Interrupt(); }

  /// Waits for the child; one still running after limit is stopped and
  /// gets the status 124, as timeout(1) gives it.
  RunResult finish(std::chrono::milliseconds limit = std::chrono::hours(24)) {
    RunResult r;
    if (!startError_.empty()) {
      // As a shell reports a program it could not run.
      r.status = 127;
      r.err = startError_ + "\n";
      return r;
    }
    if (const std::optional<int> status = process_.Wait(limit)) {
      r.status = *status;
    } else {
      process_.Stop();
      r.status = 124;
    }
    process_.WaitForOutputEnd(std::chrono::seconds(30));
    process_.WaitForErrorsEnd(std::chrono::seconds(30));
    r.out = process_.Output();
    r.err = process_.Errors();
    return r;
  }

 private:
  Process process_;
  std::string startError_;
};

/// Starts program with args in folder cwd (see runOptions) and hands back the
/// running child.
inline Child startProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd, const std::vector<std::string>& env = {},
                          const std::string& input = "/dev/null") {
  return Child(program, args, runOptions(cwd, env, input, {}));
}

/// Runs program with args, standard input from input (default none), in
/// folder cwd, with the extra environment entries ("NAME=value") added to the
/// test's own and those named in unset removed.
inline RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& cwd, const std::vector<std::string>& env = {},
                            const std::string& input = "/dev/null",
                            const std::vector<std::string>& unset = {}) {
  Child child(program, args, runOptions(cwd, env, input, unset));
  return child.finish();
}

}  // namespace peltools::test
