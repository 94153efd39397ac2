// A small program the child-process tests start: it does what its first
// argument says, on Linux and on Windows alike.
//
//   process_child args A B ...   prints each argument in brackets, one a line
//   process_child exit N         ends with exit status N
//   process_child env NAME       prints NAME's value, or "<unset>"
//   process_child cwd            prints the working folder
//   process_child cat            copies standard input to standard output
//   process_child both OUT ERR   writes OUT to standard output, ERR to error
//   process_child beat FILE      appends a line to FILE every 20 ms, for ever
//   process_child interrupt      prints "ready", waits for Ctrl+C, prints
//                                "interrupted" and ends with status 5
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {
std::atomic<bool> interrupted{false};
extern "C" void onInterrupt(int) {
  interrupted = true;
}
}  // namespace

#if defined(_WIN32)
// The arguments as UTF-8, from the wide command line the C runtime split.
std::vector<std::string> utf8Arguments(int argc, wchar_t** wargv) {
  std::vector<std::string> out;
  for (int i = 0; i < argc; ++i) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, s.data(), n, nullptr, nullptr);
    out.push_back(s);
  }
  return out;
}
#endif

int run(int argc, char** argv);

#if defined(_WIN32)
int wmain(int argc, wchar_t** wargv) {
  std::vector<std::string> args = utf8Arguments(argc, wargv);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return run(argc, argv.data());
}
#else
int main(int argc, char** argv) {
  return run(argc, argv);
}
#endif

int run(int argc, char** argv) {
  if (argc < 2) return 64;
  const std::string mode = argv[1];
  if (mode == "args") {
    for (int i = 2; i < argc; ++i) std::cout << '[' << argv[i] << "]\n";
    return 0;
  }
  if (mode == "exit" && argc == 3) return std::atoi(argv[2]);
  if (mode == "env" && argc == 3) {
    const char* v = std::getenv(argv[2]);
    std::cout << (v != nullptr ? v : "<unset>") << '\n';
    return 0;
  }
  if (mode == "cwd") {
    std::cout << std::filesystem::current_path().string() << '\n';
    return 0;
  }
  if (mode == "cat") {
    std::cout << std::cin.rdbuf();
    return 0;
  }
  if (mode == "both" && argc == 4) {
    std::cout << argv[2] << std::flush;
    std::cerr << argv[3] << std::flush;
    return 0;
  }
  if (mode == "beat" && argc == 3) {
    for (;;) {
      if (std::FILE* f = std::fopen(argv[2], "ab")) {
        std::fputs("beat\n", f);
        std::fclose(f);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (mode == "interrupt") {
    std::signal(SIGINT, onInterrupt);
    std::cout << "ready" << std::endl;
    for (int i = 0; i < 3000 && !interrupted; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!interrupted) return 1;
    std::cout << "interrupted" << std::endl;
    return 5;
  }
  return 64;
}
