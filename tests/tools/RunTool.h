// Runs a program of the build as a child process and collects what it said.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace peltools::test {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

/// A child started by startProgram; finish() waits for it and collects its output.
class Child {
 public:
  Child(pid_t pid, std::string outPath, std::string errPath)
      : pid_(pid), outPath_(std::move(outPath)), errPath_(std::move(errPath)) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }

  RunResult finish() {
    RunResult r;
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return r;
    pid_ = -1;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = slurp(outPath_);
    r.err = slurp(errPath_);
    ::unlink(outPath_.c_str());
    ::unlink(errPath_.c_str());
    return r;
  }

 private:
  pid_t pid_;
  std::string outPath_;
  std::string errPath_;
};

/// Starts program with args in folder cwd, standard input from the file
/// input, with the extra environment entries ("NAME=value") added to the
/// test's own and the entries named in unset ("NAME") removed.
inline pid_t spawnProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd, const std::vector<std::string>& env,
                          const std::string& input, const std::string& outPath,
                          const std::string& errPath, const std::vector<std::string>& unset = {}) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(input.c_str(), O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (const std::string& e : unset) ::unsetenv(e.c_str());
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

/// Starts program as spawnProgram does and hands back the running child.
inline Child startProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd, const std::vector<std::string>& env = {},
                          const std::string& input = "/dev/null") {
  const std::string outPath = cwd + "/.run-stdout", errPath = cwd + "/.run-stderr";
  return Child(spawnProgram(program, args, cwd, env, input, outPath, errPath), outPath, errPath);
}

/// Runs program with args, standard input from input (default /dev/null), in
/// folder cwd, with the extra environment entries ("NAME=value") added to the
/// test's own and those named in unset removed.
inline RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& cwd, const std::vector<std::string>& env = {},
                            const std::string& input = "/dev/null",
                            const std::vector<std::string>& unset = {}) {
  const std::string outPath = cwd + "/.run-stdout", errPath = cwd + "/.run-stderr";
  Child child(spawnProgram(program, args, cwd, env, input, outPath, errPath, unset), outPath,
              errPath);
  return child.finish();
}

}  // namespace peltools::test
