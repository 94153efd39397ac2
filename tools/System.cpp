// The system services of peltool, their Windows and Linux forms side by
// side: the secret prompt without echo, replacing a file, path tests, UTC
// time, error texts, binary streams, terminals, file permissions and the
// current folder.
#include "System.h"

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace peltool {

// Gives the rest of peltool one interface to the system, with the Windows or the Linux body of
// each function chosen at compile time. The functions share no state and mostly report failure
// through a plain result, false or an empty string, leaving the message to the caller. Here the
// secret is read from the terminal itself, so redirected standard input does not matter; an empty
// result can mean no terminal, no input or just an empty line.
std::string promptSecret(const std::string& prompt) {
#if defined(_WIN32)
  const HANDLE in =
      ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return {};
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  DWORD old = 0;
  const bool echoOff = ::GetConsoleMode(in, &old) != 0;
  // Clears only the echo bit and keeps the other console modes; old is put back after the read.
  if (echoOff) ::SetConsoleMode(in, old & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  std::string s;
  char c = 0;
  DWORD got = 0;
  // Takes one byte at a time up to the newline, a failed or empty read, or 512 bytes. A "\r"
  // before the newline is stored and trimmed at the end.
  while (s.size() < 512 && ::ReadFile(in, &c, 1, &got, nullptr) != 0 && got == 1 && c != '\n')
    s.push_back(c);
  if (echoOff) ::SetConsoleMode(in, old);
  ::CloseHandle(in);
  std::fputc('\n', stderr);
#else
  std::FILE* tty = std::fopen("/dev/tty", "r+e");
  if (tty == nullptr) return {};
  std::fputs(prompt.c_str(), tty);
  std::fflush(tty);
  termios old{};
  const bool echoOff = tcgetattr(fileno(tty), &old) == 0;
  if (echoOff) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also discards what was typed but not yet read, so keys pressed before the prompt
    // do not become part of the secret.
    tcsetattr(fileno(tty), TCSAFLUSH, &quiet);
  }
  char buf[512] = {0};
  const bool got = std::fgets(buf, sizeof buf, tty) != nullptr;
  if (echoOff) tcsetattr(fileno(tty), TCSAFLUSH, &old);
  // The user's own Enter was not echoed, so the cursor is still on the prompt's line.
  std::fputc('\n', tty);
  std::fclose(tty);
  std::string s = got ? buf : "";
#endif
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// On false, errno holds the reason in both forms, since PendingFile::commit builds its message
// from it.
bool replaceFile(const std::string& from, const std::string& to) {
#if defined(_WIN32)
  // Without the replace flag the move would fail when the target exists, whereas rename on Linux
  // replaces it anyway.
  if (::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return true;
  // Windows reports through GetLastError, not errno. Access denied becomes EACCES, and other
  // causes are reported as EIO.
  errno = ::GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
  return false;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

bool isAbsolutePath(const std::string& path) {
#if defined(_WIN32)
  // A drive with its root, or a root of the current drive or of a share.
  if (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) return true;
  // "C:a.txt" is not absolute, because it is relative to the current folder of drive C.
  return !path.empty() && (path[0] == '\\' || path[0] == '/');
#else
  return !path.empty() && path[0] == '/';
#endif
}

bool pathExistsNoFollow(const std::string& path) {
  struct stat st {};
#if defined(_WIN32)
  return ::stat(path.c_str(), &st) == 0;
#else
  // lstat looks at the link itself, so a symbolic link whose target is gone still counts as
  // existing.
  return ::lstat(path.c_str(), &st) == 0;
#endif
}

// Fills the caller's struct instead of the static buffer of gmtime; false when the time cannot be
// converted.
bool utcTime(std::time_t t, std::tm& out) {
#if defined(_WIN32)
  return ::gmtime_s(&out, &t) == 0;
#else
  return ::gmtime_r(&t, &out) != nullptr;
#endif
}

// code is a GetLastError value on Windows and an errno value on Linux.
std::string systemErrorText(long code) {
#if defined(_WIN32)
  char* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence the
  // cast; it has to be released with LocalFree. System texts end in ".\r\n", which the loop below
  // trims so that they fit inside a longer message.
  const DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = (n != 0 && buffer != nullptr) ? std::string(buffer, n) : std::string();
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  return text.empty() ? "error " + std::to_string(code) : text;
#else
  return std::strerror(static_cast<int>(code));
#endif
}

// Compares the identity of the files, not their names, so links and different spellings of a path
// are recognised. False when either cannot be looked up, which lets an output that does not exist
// yet pass refuseSameFile.
bool sameExistingFile(const std::string& in, const std::string& out) {
#if defined(_WIN32)
  auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    // Access 0 is enough to query the file's identity, and the backup flag is needed to open a
    // folder.
    const HANDLE h =
        ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
    ::CloseHandle(h);
    return ok;
  };
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  if (!identity(in, a) || !identity(out, b)) return false;
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
#else
  struct stat a {
  }, b{};
  if (::stat(in.c_str(), &a) != 0 || ::stat(out.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
#endif
}

void binaryStream(std::FILE* stream, bool binary) {
#if defined(_WIN32)
  // Bytes still buffered must go out under the old mode before it changes; otherwise "\n" would be
  // translated, or not, by the wrong rule.
  std::fflush(stream);
  ::_setmode(::_fileno(stream), binary ? _O_BINARY : _O_TEXT);
#else
  (void)stream;
  (void)binary;
#endif
}

bool isTerminal(int fd) {
#if defined(_WIN32)
  const intptr_t os = ::_get_osfhandle(fd);
  DWORD mode = 0;
  // GetConsoleMode succeeds only on a console handle, so a file or a pipe gives false.
  return os != -1 && ::GetConsoleMode(reinterpret_cast<HANDLE>(os), &mode) != 0;
#else
  return ::isatty(fd) != 0;
#endif
}

bool othersMayRead(const std::string& path) {
#if defined(_WIN32)
  (void)path;
  return false;
#else
  struct stat st {};
  // Any permission bit of the group or of others counts: 0640 gives true, 0600 false. A file that
  // cannot be examined gives false.
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0;
#endif
}

bool seekFile(std::FILE* file, std::int64_t offset) {
#if defined(_WIN32)
  return ::_fseeki64(file, offset, SEEK_SET) == 0;
#else
  return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

std::string currentFolder() {
  std::error_code error;
  const auto here = std::filesystem::current_path(error);
  if (error) return {};
  return here.string();
}

#if defined(_WIN32)
// Windows' C runtime has signal() only.
struct InterruptGuard::Previous {
  void (*handler)(int);
};

InterruptGuard::InterruptGuard(void (*handler)(int), bool /*once*/)
    : previous_(new Previous{std::signal(SIGINT, handler)}) {}

InterruptGuard::~InterruptGuard() {
  std::signal(SIGINT, previous_->handler);
}
#else
struct InterruptGuard::Previous {
  struct sigaction action {};
};

InterruptGuard::InterruptGuard(void (*handler)(int), bool once) : previous_(new Previous) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  // No SA_RESTART: a read that waits ends at once.
  sa.sa_flags = once ? SA_RESETHAND : 0;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &previous_->action);
}

InterruptGuard::~InterruptGuard() {
  sigaction(SIGINT, &previous_->action, nullptr);
}
#endif

}  // namespace peltool
