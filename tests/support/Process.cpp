// The tests' child processes (see Process.h): fork/execve here, CreateProcessW
// and a job object on Windows. windows.h stays in this file, so its macros
// never rename names in the tests.
#include "support/Process.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "support/WineHost.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

// Start copies this list, without the names the options change, before it forks; getenv reads the
// same list.
extern char** environ;
#endif

#include "support/TestFiles.h"

namespace peltools::test {

namespace {

#if defined(_WIN32)
using Handle = HANDLE;
const Handle kNoHandle = INVALID_HANDLE_VALUE;
// Marks h empty after closing it, so a second call on the same variable does nothing. A copy of
// the handle in another variable is not marked, which is why Start resets child[2] by hand when it
// shares child[1].
void closeHandle(Handle& h) {
  if (h != INVALID_HANDLE_VALUE && h != nullptr) ::CloseHandle(h);
  h = INVALID_HANDLE_VALUE;
}
#else
using Handle = int;
const Handle kNoHandle = -1;
// Descriptor 0 counts as open here; only negative values mean "none".
void closeHandle(Handle& h) {
  if (h >= 0) ::close(h);
  h = -1;
}
#endif

/// What one reader thread collected from one pipe. Shared with the thread, so
/// that a reader may outlive its Process when a grandchild keeps the pipe open.
struct Collected {
  // Guards text and ended. Every change to them by a running reader happens under it and is
  // followed by a notify on changed.
  std::mutex mutex;
  std::condition_variable changed;
  std::string text;
  // True once no more text can come, and also for a stream that has no pipe, so that waits on it
  // return at once.
  bool ended = false;
};

// Takes over h and closes it at the end. The last text is appended before ended is set, so whoever
// sees ended under the lock also sees the whole text.
void readPipe(Handle h, std::shared_ptr<Collected> into) {
  char buffer[4096];
  for (;;) {
#if defined(_WIN32)
    DWORD got = 0;
    // ReadFile fails with a broken pipe once the last write handle is closed, which ends the loop
    // as a read of 0 bytes does on Linux.
    if (!::ReadFile(h, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
#else
    const ssize_t got = ::read(h, buffer, sizeof buffer);
    // A signal is no end of the stream. This test comes before the cast to size_t below, which
    // would turn -1 into a huge length.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
#endif
    // The lock is held only while a chunk is added, not during the blocking read, so Output() can
    // copy the text while the child is silent.
    std::lock_guard<std::mutex> lock(into->mutex);
    into->text.append(buffer, static_cast<std::size_t>(got));
    into->changed.notify_all();
  }
  closeHandle(h);
  std::lock_guard<std::mutex> lock(into->mutex);
  into->ended = true;
  into->changed.notify_all();
}

// With a text, true once it occurs anywhere in what was collected; with an empty text, true once
// the stream has ended. The search covers the whole text each time, so "ready" is found even when
// it arrives as "rea" and then "dy".
bool waitFor(Collected& c, const std::string& text, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(c.mutex);
  return c.changed.wait_for(lock, timeout, [&] {
    // The end of the stream also wakes the wait, since the text can no longer come. The test after
    // the wait then tells a found text from a mere end, which gives false.
    return (!text.empty() && c.text.find(text) != std::string::npos) || c.ended;
  }) && (text.empty() ? c.ended : c.text.find(text) != std::string::npos);
}

#if defined(_WIN32)
std::wstring wide(const std::string& s) {
  // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered here.
  if (s.empty()) return {};
  // The first call only measures. With an explicit length no terminator is counted, so the two
  // UTF-8 bytes of "é" give n = 1.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string narrow(const std::wstring& w) {
  // As in wide: a length of 0 would be an error, and the first call below only measures.
  if (w.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
  return s;
}

/// A Linux path ("/usr/bin/python3") as wine reaches it: through the drive
/// Z:, which wine maps to "/". Other paths stay as they are.
std::wstring windowsPath(const std::string& path) {
  if (path.empty() || path[0] != '/' || !Process::UnderWine()) return wide(path);
  std::wstring w = L"Z:" + wide(path);
  for (wchar_t& c : w) {
    if (c == L'/') c = L'\\';
  }
  return w;
}

std::string lastError(const std::string& what) {
  // Read before any other system call, because FormatMessageW and the conversions may overwrite
  // it.
  const DWORD code = ::GetLastError();
  wchar_t* text = nullptr;
  ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = text != nullptr ? narrow(text) : std::string();
  // FORMAT_MESSAGE_ALLOCATE_BUFFER allocates the text with LocalAlloc. It stays null when the
  // system knows no text for the code, and the message then carries only the number.
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return what + ": " + message + " (" + std::to_string(code) + ")";
}

/// One argument as the C runtime splits command lines: quoted when it holds
/// white space or quotes or is empty; backslashes doubled only before a quote.
void appendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  // The loop has no condition of its own, because the end of arg must be noticed after counting
  // backslashes, not before.
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++backslashes;
      ++i;
    }
    if (i == arg.size()) {
      // These backslashes stand right before the closing quote. One at the end of "a b\" is
      // written twice; a single one would escape the quote and run the argument into the next.
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      // Each backslash is doubled and one more escapes the quote: one backslash before a quote
      // becomes three, read back as one backslash and a literal quote.
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += arg[i];
  }
  line += L'"';
}

std::wstring upper(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(::towupper(c));
  return s;
}

std::wstring nameOf(const std::wstring& entry) {
  // Entries such as "=C:=C:\x" keep their leading "=" in the name.
  const std::size_t eq = entry.find(L'=', 1);
  return entry.substr(0, eq);
}

/// The environment block: the test's own, with options' changes, sorted by
/// name without regard to case, as CreateProcessW expects.
std::wstring environmentBlock(const ProcessOptions& options) {
  std::vector<std::wstring> entries;
  wchar_t* own = ::GetEnvironmentStringsW();
  // The system's block is a run of null-terminated strings closed by an empty one, so each step
  // skips a string and its terminator.
  for (const wchar_t* p = own; p != nullptr && *p != L'\0'; p += std::wcslen(p) + 1)
    entries.emplace_back(p);
  if (own != nullptr) ::FreeEnvironmentStringsW(own);
  // Removes every entry of that name whatever its case: dropping "Path" also removes "PATH=...".
  auto drop = [&](const std::wstring& name) {
    const std::wstring key = upper(name);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const std::wstring& e) { return upper(nameOf(e)) == key; }),
                  entries.end());
  };
  // Removals come first, so a name that is in both unset and env ends up set. Among env's own
  // entries the later one wins: "A=1" followed by "a=2" leaves only "a=2".
  for (const std::string& name : options.unset) drop(wide(name));
  for (const std::string& e : options.env) {
    const std::wstring entry = wide(e);
    drop(nameOf(entry));
    entries.push_back(entry);
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const std::wstring& a, const std::wstring& b) {
                     return upper(nameOf(a)) < upper(nameOf(b));
                   });
  std::wstring block;
  for (const std::wstring& e : entries) {
    block += e;
    block += L'\0';
  }
  // The second null in a row ends the block; without it CreateProcessW would read on past the
  // string.
  block += L'\0';
  return block;
}

// Handles are made inheritable only while one CreateProcessW runs, under this
// lock, so that no other child started at the same time holds them open.
std::mutex& startLock() {
  // A local static is built on first use, and the language makes that first use thread-safe.
  static std::mutex m;
  return m;
}
#else
std::string errnoText(const std::string& what, int code) {
  return what + ": " + std::strerror(code);
}
#endif

}  // namespace

// Kept behind a pointer, so moving a Process hands over only the pointer and leaves the moved-from
// object with none. Reader threads never refer to this struct, only to the Collected objects they
// share.
struct Process::State {
  std::string error;
  std::string program;
#if defined(_WIN32)
  // Valid only from a successful Start until Wait has fetched the exit code and closed it; the
  // other methods take it as the sign of an unfinished child.
  HANDLE process = INVALID_HANDLE_VALUE;
  HANDLE job = INVALID_HANDLE_VALUE;
  DWORD pid = 0;
  // A Linux program under wine runs beneath a shell that reports its
  // process id and exit status into files of this folder (see Process.h).
  std::filesystem::path linuxFolder;
  long linuxPid = -1;
  // Non-null marks a Linux child under wine, and the methods choose their branch by it. Setting
  // the value to true tells followLinux to make one last pass and end.
  std::shared_ptr<std::atomic<bool>> linuxDone;
  // Start of the minute after which Wait gives up on a shell that wrote neither of its files.
  std::chrono::steady_clock::time_point linuxStarted;
#else
  // Above 0 only while the child has not been reaped. It goes back to -1 right after, because the
  // system may then give the number to another process, which a later kill would hit.
  pid_t pid = -1;
#endif
  // Empty until an exit status is known; beginStart empties it again for the next child.
  std::optional<int> status;
  // This process's end of the child's standard input; empty when the input is no pipe or has been
  // closed.
  Handle input = kNoHandle;
  std::shared_ptr<Collected> out = std::make_shared<Collected>();
  std::shared_ptr<Collected> err = std::make_shared<Collected>();
  std::vector<std::thread> readers;
  // Stays true after the child has ended, so Start asks Running() as well.
  bool started = false;

  // A fresh, empty pair of collections; a pipe's one stays open until its
  // reader reaches the end.
  void resetCollected() {
    // New objects instead of cleared ones: a detached reader of the last child may still append to
    // the old ones, and that text must not reach the new child's output.
    out = std::make_shared<Collected>();
    err = std::make_shared<Collected>();
    out->ended = err->ended = true;
  }

  // What a new start leaves behind of the last child: its readers, text,
  // status and error.
  void beginStart(const std::string& name) {
    // Goes before resetCollected, since it waits on the old collections; after the reset it would
    // see ended at once and wait for nothing.
    finishReaders(std::chrono::seconds(2));
    resetCollected();
    status.reset();
    error.clear();
    program = name;
  }

  void startReader(Handle h, const std::shared_ptr<Collected>& into) {
    // Set before the thread exists. Set afterwards, it could overwrite the true of a reader that
    // had already finished, and waits for the end would run into their time-out.
    into->ended = false;
    readers.emplace_back(readPipe, h, into);
  }

  // Readers whose pipe ends in time are joined; the others keep their share
  // of the collected text and end on their own when the pipe closes.
  void finishReaders(std::chrono::milliseconds wait) {
#if defined(_WIN32)
    if (linuxDone) *linuxDone = true;
#endif
    // The time counts for each stream separately, so a wait of 2 seconds can take up to 4 in all.
    for (const auto& c : {out, err}) {
      std::unique_lock<std::mutex> lock(c->mutex);
      c->changed.wait_for(lock, wait, [&] { return c->ended; });
    }
    for (std::thread& t : readers) {
      // A join would block for as long as a grandchild holds the pipe open. The thread can go on
      // alone because it has its own handle and its own share of the collection.
      if (t.joinable()) t.detach();
    }
    readers.clear();
#if defined(_WIN32)
    if (linuxDone) {
      // The error code keeps remove_all from throwing, as this also runs in the destructor and in
      // the noexcept move assignment.
      std::error_code ignored;
      std::filesystem::remove_all(linuxFolder, ignored);
      // Leaves the Linux branch of the methods; a status found earlier stays in status and is
      // still returned.
      linuxDone.reset();
      linuxPid = -1;
    }
#endif
  }
};

Process::Process() : state_(std::make_unique<State>()) {
  // Without a child both streams count as ended, so the waits for their end return true at once.
  state_->resetCollected();
}

Process::~Process() {
  // A moved-from Process has no state and nothing to stop.
  if (!state_) return;
  // The child is stopped first, because its end closes its side of the pipes and lets the readers
  // finish within their own two seconds.
  Stop(std::chrono::seconds(2));
  state_->finishReaders(std::chrono::seconds(2));
}

Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // The child held so far is ended before its state is replaced; otherwise nothing would be left
    // to stop it or wait for it.
    if (state_) {
      Stop(std::chrono::seconds(2));
      state_->finishReaders(std::chrono::seconds(2));
    }
    state_ = std::move(other.state_);
  }
  return *this;
}

const std::string& Process::Error() const {
  // A reference into the state: the next Start changes the text, and it must not be used after
  // this object is gone.
  return state_->error;
}

std::string Process::Output() const {
  // The reader may be appending at this moment, so a copy is made under its lock; calling this
  // while the child runs is expected.
  std::lock_guard<std::mutex> lock(state_->out->mutex);
  return state_->out->text;
}

std::string Process::Errors() const {
  std::lock_guard<std::mutex> lock(state_->err->mutex);
  return state_->err->text;
}

bool Process::WaitForOutputEnd(std::chrono::milliseconds timeout) {
  // The end comes when the last holder of the write end closes it, which can be later than the
  // child's own exit if a grandchild inherited it.
  return waitFor(*state_->out, "", timeout);
}
bool Process::WaitForErrorsEnd(std::chrono::milliseconds timeout) {
  return waitFor(*state_->err, "", timeout);
}
bool Process::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  // Looks through everything since Start, so text that satisfied an earlier wait satisfies this
  // one again at once.
  return waitFor(*state_->out, text, timeout);
}
bool Process::WaitForErrors(const std::string& text, std::chrono::milliseconds timeout) {
  return waitFor(*state_->err, text, timeout);
}

bool Process::LinuxChildUnderWine(const std::string& program) {
#if defined(_WIN32)
  // Windows programs start with "MZ"; Linux ones with ELF's or a script's mark.
  if (!UnderWine()) return false;
  HANDLE f = ::CreateFileW(windowsPath(program).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A file that cannot be opened counts as no Linux program, and Start goes on to CreateProcessW,
  // which reports the error.
  if (f == INVALID_HANDLE_VALUE) return false;
  char mark[2] = {0, 0};
  DWORD got = 0;
  ::ReadFile(f, mark, 2, &got, nullptr);
  ::CloseHandle(f);
  // Both bytes are needed: a file shorter than two bytes is not taken for a Linux program.
  return got == 2 && !(mark[0] == 'M' && mark[1] == 'Z');
#else
  (void)program;
  return false;
#endif
}

bool Process::UnderWine() {
#if defined(_WIN32)
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  // wine's ntdll exports this function and Windows' own does not.
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

bool Process::CanInterrupt() {
#if defined(_WIN32)
  return false;
#else
  return true;
#endif
}

#if defined(_WIN32)

namespace {

/// A handle for one standard stream of the child (not yet inheritable), and
/// for a pipe the parent's end.
bool openStream(const Stream& s, bool input, HANDLE standard, HANDLE& child, HANDLE& parent,
                std::string& error) {
  // Both are emptied first, so the caller can close them whatever point a failure was reached at.
  child = INVALID_HANDLE_VALUE;
  parent = INVALID_HANDLE_VALUE;
  switch (s.kind) {
    case Stream::Kind::Inherit:
      if (standard == nullptr || standard == INVALID_HANDLE_VALUE) return true;
      // A duplicate, because Start closes the child's handles after the launch and must not close
      // the test's own standard stream with them.
      if (!::DuplicateHandle(::GetCurrentProcess(), standard, ::GetCurrentProcess(), &child, 0,
                             FALSE, DUPLICATE_SAME_ACCESS)) {
        child = INVALID_HANDLE_VALUE;  // no standard stream of our own to hand on
      }
      return true;
    case Stream::Kind::Null:
    case Stream::Kind::File: {
      const std::wstring path = s.kind == Stream::Kind::Null ? L"NUL" : windowsPath(s.path);
      // FILE_APPEND_DATA without the general write right makes each write land at the end of the
      // file, even when others write to it too.
      const DWORD access = input ? GENERIC_READ : (s.append ? FILE_APPEND_DATA : GENERIC_WRITE);
      // Input files and NUL must exist already. An appended file is kept or made, and any other
      // output file is emptied.
      const DWORD create = input || s.kind == Stream::Kind::Null
                               ? OPEN_EXISTING
                               : (s.append ? OPEN_ALWAYS : CREATE_ALWAYS);
      child = ::CreateFileW(path.c_str(), access,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, create,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
      if (child == INVALID_HANDLE_VALUE) {
        error = lastError("cannot open " + (s.kind == Stream::Kind::Null ? "NUL" : s.path));
        return false;
      }
      return true;
    }
    case Stream::Kind::Pipe: {
      HANDLE read = nullptr, write = nullptr;
      // Without security attributes neither end is inheritable. Start later marks only the child's
      // end; a child holding the write end of its own input would never see that input end.
      if (!::CreatePipe(&read, &write, nullptr, 0)) {
        error = lastError("cannot create a pipe");
        return false;
      }
      child = input ? read : write;
      parent = input ? write : read;
      return true;
    }
  }
  return true;
}

}  // namespace

namespace {

/// A stream's Linux path for the shell below: "" for "with the output".
std::string linuxStream(const Stream& st, const std::string& inherited, const std::string& pipe) {
  switch (st.kind) {
    case Stream::Kind::Inherit:
      return inherited;
    case Stream::Kind::Null:
      return "/dev/null";
    case Stream::Kind::File:
      // A path starting with "/" is passed as it stands, and so is an empty one; others are turned
      // into Linux paths first.
      return st.path.empty() || st.path[0] == '/' ? st.path : WineUnixName(st.path);
    case Stream::Kind::Pipe:
      return pipe;
  }
  return "/dev/null";
}

// Runs the command beneath it in the background, so that its process id can
// be written down for Stop, then waits for it and writes its exit status.
const char* const kLinuxShell =
    "d=$1; c=$2; i=$3; o=$4; e=$5; a=$6; shift 6\n"
    "if [ -n \"$c\" ] && ! cd \"$c\"; then echo 126 >\"$d/status\"; exit 0; fi\n"
    "if [ \"$a\" = a ]; then exec 3>>\"$o\"; else exec 3>\"$o\"; fi\n"
    "if [ -z \"$e\" ]; then \"$@\" <\"$i\" >&3 2>&1 3>&- &\n"
    "else \"$@\" <\"$i\" >&3 2>\"$e\" 3>&- & fi\n"
    "echo $! >\"$d/pid.tmp\"; mv \"$d/pid.tmp\" \"$d/pid\"\n"
    "wait $! 2>/dev/null; r=$?\n"
    "echo $r >\"$d/status.tmp\"; mv \"$d/status.tmp\" \"$d/status\"\n";

/// Starts a Linux program the way wine can: without a process handle or
/// standard handles of its own (see Process.h).
bool startDetachedLinux(const std::vector<std::string>& argv, std::string& error) {
  std::wstring line;
  appendQuoted(line, L"Z:\\bin\\sh");
  // The arguments pass through the same quoting as for Windows programs, so the script's own
  // quotes and line breaks reach sh as one argument.
  for (const std::string& a : argv) appendQuoted(line, wide(a));
  STARTUPINFOW si;
  std::memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  std::memset(&pi, 0, sizeof pi);
  // CreateProcessW may write into the command line, hence the modifiable buffer. Success says only
  // that sh was launched; how the program fared shows up in the folder's files.
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
    error = lastError("cannot start /bin/sh");
    return false;
  }
  if (pi.hProcess != nullptr) ::CloseHandle(pi.hProcess);
  if (pi.hThread != nullptr) ::CloseHandle(pi.hThread);
  return true;
}

/// Follows the files the shell writes into, as a reader follows a pipe, until
/// the status file says the program ended or done is set.
void followLinux(std::filesystem::path folder, std::shared_ptr<Collected> out,
                 std::shared_ptr<Collected> err, bool outFile, bool errFile,
                 std::shared_ptr<std::atomic<bool>> done) {
  auto update = [&](const std::shared_ptr<Collected>& c, const char* name, bool active) {
    if (!active) return;
    std::string text = ReadFile(folder / name);
    std::lock_guard<std::mutex> lock(c->mutex);
    // The file is read whole each time and only grows, so a longer text replaces the old one and
    // an unchanged one wakes nobody.
    if (text.size() > c->text.size()) {
      c->text = std::move(text);
      c->changed.notify_all();
    }
  };
  for (;;) {
    // Asked before the files are read, so the pass that follows still picks up all that was
    // written before the status appeared. Asked after them, text written in between would be lost.
    const bool finished = std::filesystem::exists(folder / "status") || *done;
    update(out, "out", outFile);
    update(err, "err", errFile);
    if (finished) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Streams that are not followed are marked as well, so no wait hangs on either.
  for (const auto& c : {out, err}) {
    std::lock_guard<std::mutex> lock(c->mutex);
    c->ended = true;
    c->changed.notify_all();
  }
}

}  // namespace

bool Process::StartLinux(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
  State& s = *state_;
  // The files of the folder carry text only from the program to the test, so a piped input is
  // refused before anything is made.
  if (options.in.kind == Stream::Kind::Pipe) {
    s.error = "a Linux program under wine reads no pipe; give it a file";
    return false;
  }
  std::random_device random;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("peltools-linux-child-" + std::to_string(::GetCurrentProcessId()) + "-" +
       std::to_string(random()));
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string unixFolder = WineUnixName(folder);
  if (ec || unixFolder.empty()) {
    s.error = "cannot make a folder for the Linux program " + program;
    return false;
  }
  // "-c" and the script come first and "sh" fills $0. From the folder on, the order must match the
  // script's $1 to $6: folder, working folder, input, output, errors, append mark. After its shift
  // 6 only the command remains.
  std::vector<std::string> argv{"-c", kLinuxShell, "sh", unixFolder};
  // An empty working folder stays empty, and the script then leaves out its cd.
  argv.push_back(options.cwd.empty() || options.cwd[0] == '/' ? options.cwd
                                                              : WineUnixName(options.cwd));
  argv.push_back(linuxStream(options.in, "/dev/null", ""));
  argv.push_back(linuxStream(options.out, "/dev/stdout", unixFolder + "/out"));
  // The empty string makes the script send the errors to wherever the output goes.
  argv.push_back(options.errToOut ? std::string()
                                  : linuxStream(options.err, "/dev/stderr", unixFolder + "/err"));
  argv.push_back(options.out.append ? "a" : "t");
  if (!options.env.empty() || !options.unset.empty()) {
    argv.push_back("/usr/bin/env");
    // env handles its -u options before the assignments, so a name in both lists ends up set, as
    // in environmentBlock. The program follows last.
    for (const std::string& name : options.unset) {
      argv.push_back("-u");
      argv.push_back(name);
    }
    argv.insert(argv.end(), options.env.begin(), options.env.end());
  }
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  // On failure linuxDone is still unset, so the object stays without a child and only the error
  // tells of the attempt.
  if (!startDetachedLinux(argv, s.error)) return false;
  s.linuxFolder = folder;
  s.linuxPid = -1;
  // From here on Wait, Stop, Id and Running take their Linux branch.
  s.linuxDone = std::make_shared<std::atomic<bool>>(false);
  s.linuxStarted = std::chrono::steady_clock::now();
  s.started = true;
  const bool outFile = options.out.kind == Stream::Kind::Pipe;
  const bool errFile = options.err.kind == Stream::Kind::Pipe && !options.errToOut;
  // As in startReader, the flags are lowered before the thread that raises them exists.
  if (outFile) s.out->ended = false;
  if (errFile) s.err->ended = false;
  s.readers.emplace_back(followLinux, folder, s.out, s.err, outFile, errFile, s.linuxDone);
  return true;
}

bool Process::Start(const std::string& program, const std::vector<std::string>& args,
                    const ProcessOptions& options) {
  State& s = *state_;
  // Running() also collects a child that has ended since, so a finished one does not stand in the
  // way of a new start.
  if (s.started && Running()) {
    s.error = "a child is running already";
    return false;
  }
  s.beginStart(program);
  if (LinuxChildUnderWine(program)) return StartLinux(program, args, options);

  HANDLE child[3] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
  HANDLE parent[3] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
  // Usable at any point of the set-up, since handles not opened yet are skipped.
  auto closeAll = [&] {
    for (int i = 0; i < 3; ++i) {
      if (i == 2 && options.errToOut) child[2] = INVALID_HANDLE_VALUE;  // child[1]'s copy
      closeHandle(child[i]);
      closeHandle(parent[i]);
    }
  };
  if (!openStream(options.in, true, ::GetStdHandle(STD_INPUT_HANDLE), child[0], parent[0],
                  s.error) ||
      !openStream(options.out, false, ::GetStdHandle(STD_OUTPUT_HANDLE), child[1], parent[1],
                  s.error) ||
      (!options.errToOut && !openStream(options.err, false, ::GetStdHandle(STD_ERROR_HANDLE),
                                        child[2], parent[2], s.error))) {
    closeAll();
    return false;
  }
  // Two slots now hold one handle, which must be closed only once; closeAll and the loop after the
  // launch both leave out slot 2 for this.
  if (options.errToOut) child[2] = child[1];

  std::wstring line;
  // No application name is passed to CreateProcessW, so it takes the program from this first
  // argument; quoting keeps a path with spaces in one piece.
  appendQuoted(line, windowsPath(program));
  for (const std::string& a : args) appendQuoted(line, wide(a));
  std::wstring env = environmentBlock(options);
  const std::wstring cwd = windowsPath(options.cwd);

  STARTUPINFOW si;
  std::memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = child[0];
  si.hStdOutput = child[1];
  si.hStdError = child[2];
  PROCESS_INFORMATION pi;
  std::memset(&pi, 0, sizeof pi);

  // wine runs a Linux program with fork and exec at once: it has no thread to
  // hold suspended and no place in a job.
  const bool linuxChild = LinuxChildUnderWine(program);
  if (!linuxChild) s.job = ::CreateJobObjectW(nullptr, nullptr);
  // A job that could not be made is no failure; the child then runs without one.
  if (s.job == nullptr) s.job = INVALID_HANDLE_VALUE;
  if (s.job != INVALID_HANDLE_VALUE) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
    std::memset(&limits, 0, sizeof limits);
    // Closing the last handle of the job ends every process in it. This covers grandchildren once
    // Wait closes the handle, and also a test that dies without calling Stop.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(s.job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }

  BOOL created = FALSE;
  {
    std::lock_guard<std::mutex> lock(startLock());
    for (HANDLE h : child) {
      if (h != INVALID_HANDLE_VALUE) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, 1);
    }
    created = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                               CREATE_UNICODE_ENVIRONMENT | (linuxChild ? 0 : CREATE_SUSPENDED),
                               env.data(), cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
    // Read before the loop below, whose system calls could replace the error code.
    if (!created) s.error = lastError("cannot start " + program);
    for (HANDLE h : child) {
      if (h != INVALID_HANDLE_VALUE) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
    }
  }
  // The test's copies of the child's ends must go: a write end left open here would keep the
  // reader from ever seeing the end of the pipe.
  for (int i = 0; i < 3; ++i) {
    if (i == 2 && options.errToOut) {
      child[2] = INVALID_HANDLE_VALUE;
      continue;
    }
    closeHandle(child[i]);
  }
  if (!created) {
    for (HANDLE& h : parent) closeHandle(h);
    closeHandle(s.job);
    return false;
  }
  // Done while the child is still suspended, so anything it starts later is in the job as well.
  if (s.job != INVALID_HANDLE_VALUE) ::AssignProcessToJobObject(s.job, pi.hProcess);
  if (!linuxChild) ::ResumeThread(pi.hThread);
  ::CloseHandle(pi.hThread);
  s.process = pi.hProcess;
  s.pid = pi.dwProcessId;
  s.started = true;
  s.input = parent[0];
  if (parent[1] != INVALID_HANDLE_VALUE)
    s.startReader(parent[1], s.out);
  else
    s.out->ended = true;
  if (parent[2] != INVALID_HANDLE_VALUE)
    s.startReader(parent[2], s.err);
  else
    s.err->ended = true;
  return true;
}

namespace {

// The Linux process id the shell wrote down, once it has.
long linuxPidOf(Process::State& s);

/// Sends signal to the Linux program through Linux's kill.
void killLinux(long pid, const char* signal) {
  std::string ignored;
  // An id that never became known is -1, and kill gives zero and negative numbers a meaning of
  // their own, so no signal is sent. For 4711 and "TERM" sh runs "kill -TERM 4711".
  if (pid > 0)
    startDetachedLinux({"-c", std::string("kill -") + signal + " " + std::to_string(pid)}, ignored);
}

}  // namespace

long Process::Id() const {
  State& s = *state_;
  // This may wait up to about five seconds for the shell to write the id down, and gives -1 once
  // the status is known.
  if (s.linuxDone) return s.status ? -1 : linuxPidOf(s);
  return s.process != INVALID_HANDLE_VALUE ? static_cast<long>(s.pid) : -1;
}

std::optional<int> Process::Wait(std::chrono::milliseconds timeout) {
  State& s = *state_;
  if (s.linuxDone) {
    if (s.status) return s.status;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // The script writes the program's status under another name and moves it here, so text that
      // can be read is complete.
      const std::string text = ReadFile(s.linuxFolder / "status");
      if (!text.empty()) {
        s.status = std::atoi(text.c_str());
        return s.status;
      }
      // A shell that never wrote the program's id was never started: wine
      // gives no handle that would tell, so a minute without it ends the wait.
      if (std::chrono::steady_clock::now() - s.linuxStarted > std::chrono::minutes(1) &&
          !std::filesystem::exists(s.linuxFolder / "pid") &&
          !std::filesystem::exists(s.linuxFolder / "status")) {
        s.error = "the Linux program " + s.program + " did not start";
        s.status = 127;
        return s.status;
      }
      // Checked after a look at the files, so a time-out of 0 asks exactly once; Running relies on
      // that.
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Nothing to wait for: the status of the last child, or empty when there is none.
  if (s.process == INVALID_HANDLE_VALUE) return s.status;
  // 0xFFFFFFFF would mean INFINITE to WaitForSingleObject, so longer time-outs are cut to one
  // less.
  const auto ms = static_cast<DWORD>(std::min<long long>(timeout.count(), 0xFFFFFFFELL));
  if (::WaitForSingleObject(s.process, ms) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  ::GetExitCodeProcess(s.process, &code);
  s.status = static_cast<int>(code);
  // The exit code is stored before the handle goes, because the empty handle is what sends later
  // calls to the stored status.
  closeHandle(s.process);
  closeHandle(s.input);
  closeHandle(s.job);
  return s.status;
}

int Process::Wait() {
  if (!state_->linuxDone && state_->process == INVALID_HANDLE_VALUE)
    return state_->status.value_or(-1);
  std::optional<int> r;
  // An hour per round makes this a wait without limit; a Linux child still ends it through the
  // one-minute rule above.
  while (!(r = Wait(std::chrono::hours(1)))) {
  }
  return *r;
}

bool Process::Running() {
  State& s = *state_;
  if (s.linuxDone) return !s.status && !Wait(std::chrono::milliseconds(0));
  return s.process != INVALID_HANDLE_VALUE && !Wait(std::chrono::milliseconds(0));
}

namespace {
long linuxPidOf(Process::State& s) {
  if (s.linuxPid <= 0) {
    // Up to 500 looks 10 ms apart, about five seconds. The id stays at or below 0 if it never
    // appears, and killLinux then does nothing.
    for (int i = 0; i < 500 && s.linuxPid <= 0; ++i) {
      const std::string text = ReadFile(s.linuxFolder / "pid");
      if (!text.empty()) s.linuxPid = std::atol(text.c_str());
      // Tested after reading the id: a program that has already ended still gives its number, but
      // there is no point in waiting longer for one.
      if (std::filesystem::exists(s.linuxFolder / "status")) break;
      if (s.linuxPid <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return s.linuxPid;
}
}  // namespace

int Process::Stop(std::chrono::milliseconds grace) {
  State& s = *state_;
  if (s.linuxDone) {
    if (s.status) return *s.status;
    // Collects a program that has ended by itself, so no signal goes to an id that may be in use
    // again.
    if (Wait(std::chrono::milliseconds(0))) return *s.status;
    const long pid = linuxPidOf(s);
    killLinux(pid, "TERM");
    if (const std::optional<int> r = Wait(grace)) return *r;
    killLinux(pid, "KILL");
    // The signal travels through another shell and the status through a file, so the wait is
    // bounded; -1 means no status came in time.
    return Wait(std::chrono::seconds(10)).value_or(-1);
  }
  if (s.process == INVALID_HANDLE_VALUE) return s.status.value_or(-1);
  closeHandle(s.input);
  ::TerminateProcess(s.process, kTerminatedStatus);
  // TerminateProcess returns before the process is gone. The grace time only bounds the wait for
  // it, and the child gets no chance to end by itself.
  const std::optional<int> r = Wait(grace);
  return r.value_or(-1);
}

bool Process::Interrupt() {
  return false;
}

bool Process::WriteInput(const std::string& text) {
  State& s = *state_;
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD wrote = 0;
    // Asked on every round, so writing without a piped input, or after CloseInput, gives false;
    // empty text gives true without looking.
    if (s.input == INVALID_HANDLE_VALUE ||
        !::WriteFile(s.input, text.data() + done, static_cast<DWORD>(text.size() - done), &wrote,
                     nullptr))
      return false;
    done += wrote;
  }
  return true;
}

void Process::CloseInput() {
  // The child sees the end of its input once it has read what is still in the pipe.
  closeHandle(state_->input);
}

#else  // Linux

namespace {

bool openStream(const Stream& s, bool input, int standard, int& child, int& parent,
                std::string& error) {
  child = -1;
  parent = -1;
  switch (s.kind) {
    case Stream::Kind::Inherit:
      // A duplicate, since Start closes it after the fork, and numbered 3 or higher to stay clear
      // of 0 to 2. If the test's own stream is closed this gives -1, and the child then closes
      // that number too.
      child = ::fcntl(standard, F_DUPFD_CLOEXEC, 3);
      return true;
    case Stream::Kind::Null:
    case Stream::Kind::File: {
      const std::string path = s.kind == Stream::Kind::Null ? "/dev/null" : s.path;
      const int flags = input ? O_RDONLY : O_WRONLY | O_CREAT | (s.append ? O_APPEND : O_TRUNC);
      // Close-on-exec is set while opening, so a child forked by another thread at this moment
      // does not keep the file through its exec. The mode matters only for a file made here.
      child = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
      if (child < 0) {
        error = errnoText("cannot open " + path, errno);
        return false;
      }
      return true;
    }
    case Stream::Kind::Pipe: {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = errnoText("cannot create a pipe", errno);
        return false;
      }
      child = input ? fds[0] : fds[1];
      parent = input ? fds[1] : fds[0];
      return true;
    }
  }
  return true;
}

std::string nameOf(const std::string& entry) {
  // "A=b=c" gives "A"; an entry without "=" is its own name.
  return entry.substr(0, entry.find('='));
}

}  // namespace

bool Process::Start(const std::string& program, const std::vector<std::string>& args,
                    const ProcessOptions& options) {
  State& s = *state_;
  if (s.started && Running()) {
    s.error = "a child is running already";
    return false;
  }
  s.beginStart(program);

  int child[3] = {-1, -1, -1};
  int parent[3] = {-1, -1, -1};
  auto closeAll = [&] {
    for (int i = 0; i < 3; ++i) {
      if (i == 2 && options.errToOut) child[2] = -1;
      closeHandle(child[i]);
      closeHandle(parent[i]);
    }
  };
  if (!openStream(options.in, true, 0, child[0], parent[0], s.error) ||
      !openStream(options.out, false, 1, child[1], parent[1], s.error) ||
      (!options.errToOut && !openStream(options.err, false, 2, child[2], parent[2], s.error))) {
    closeAll();
    return false;
  }
  if (options.errToOut) child[2] = child[1];

  // Everything the child needs is made before fork: after it only
  // async-signal-safe calls follow.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e, name = nameOf(entry);
    // Names that options remove or replace are left out, and options' own entries are added after
    // the loop, so a name in both lists ends up set.
    const bool changed =
        std::find(options.unset.begin(), options.unset.end(), name) != options.unset.end() ||
        std::any_of(options.env.begin(), options.env.end(),
                    [&](const std::string& x) { return nameOf(x) == name; });
    if (!changed) env.push_back(entry);
  }
  env.insert(env.end(), options.env.begin(), options.env.end());
  std::vector<char*> envp;
  // Pointers are taken only after the last insertion, since a growing vector moves its strings and
  // would leave them dangling.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // By convention argv[0] is the program itself.
  std::vector<std::string> argStore{program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Tells the parent whether execve worked: both ends are close-on-exec, so success closes the
  // child's end and the parent reads 0 bytes, while a failure is written as two ints.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    s.error = errnoText("cannot create a pipe", errno);
    closeAll();
    return false;
  }
  // Taken before the fork. If the parent dies before prctl takes effect, no death signal comes,
  // but getppid then differs from this and the child leaves by itself.
  const pid_t self = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    s.error = errnoText("cannot fork", errno);
    closeAll();
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != self) ::_exit(127);
    // A pipe or file may already sit on 0..2 only when the test closed its
    // own standard streams; move them out of the way first.
    for (int i = 0; i < 3; ++i) {
      // Without this, an output on 0 and an input on 5 would go wrong: dup2(5, 0) replaces the
      // output before it is copied to 1. It also avoids dup2 onto the same number, which would
      // leave close-on-exec set.
      if (child[i] >= 0 && child[i] < 3) child[i] = ::fcntl(child[i], F_DUPFD_CLOEXEC, 3);
    }
    for (int i = 0; i < 3; ++i) {
      // dup2's copy does not carry close-on-exec, so 0 to 2 survive the exec while the originals
      // close.
      if (child[i] >= 0) {
        ::dup2(child[i], i);
      } else {
        ::close(i);
      }
    }
    // A blocked signal mask and ignored signals outlast execve; both are reset so that SIGTERM
    // from Stop and SIGINT from Interrupt reach the child in the usual way.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    int stage = 0;
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) {
      stage = 1;
    } else {
      ::execve(program.c_str(), argv.data(), envp.data());
      // Reached only when execve failed, as it does not return on success.
      stage = 2;
    }
    // errno is saved before write can change it. stage tells a bad working folder (1) from a
    // program that would not run (2).
    const int failure[2] = {stage, errno};
    const ssize_t ignored = ::write(report[1], failure, sizeof failure);
    (void)ignored;
    ::_exit(stage == 1 ? 126 : 127);
  }
  ::close(report[1]);
  // Closing the parent's copies lets the readers see the end of the pipes once the child's side is
  // closed.
  for (int i = 0; i < 3; ++i) {
    if (i == 2 && options.errToOut) {
      child[2] = -1;
      continue;
    }
    closeHandle(child[i]);
  }
  // The read below waits until the child has run execve or failed. The parent's write end had to
  // be closed first, or the read would never see the end.
  int failure[2] = {0, 0};
  ssize_t got;
  do {
    got = ::read(report[0], failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    // The failed child is reaped here, as pid is never stored and no later Wait would do it.
    int status = 0;
    ::waitpid(pid, &status, 0);
    s.error = errnoText(failure[0] == 1 ? "cannot enter " + options.cwd : "cannot run " + program,
                        failure[1]);
    // The readers have not started yet, so the parent's ends are still closed here; afterwards
    // each reader closes its own.
    for (int& h : parent) closeHandle(h);
    return false;
  }
  s.pid = pid;
  s.started = true;
  s.input = parent[0];
  if (parent[1] >= 0)
    s.startReader(parent[1], s.out);
  else
    s.out->ended = true;
  if (parent[2] >= 0)
    s.startReader(parent[2], s.err);
  else
    s.err->ended = true;
  return true;
}

long Process::Id() const {
  return state_->pid > 0 ? static_cast<long>(state_->pid) : -1;
}

std::optional<int> Process::Wait(std::chrono::milliseconds timeout) {
  State& s = *state_;
  if (s.pid <= 0) return s.status;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(s.pid, &status, WNOHANG);
    if (r == s.pid) {
      // Signals are mapped as a shell does it: exit code 3 gives 3, an end by SIGKILL (9) gives
      // 128 + 9 = 137.
      s.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      s.pid = -1;
      closeHandle(s.input);
      return s.status;
    }
    if (r < 0 && errno != EINTR) {
      s.pid = -1;
      return s.status;
    }
    // Comes after a try of waitpid, so a time-out of 0 asks once without sleeping.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

int Process::Wait() {
  State& s = *state_;
  if (s.pid <= 0) return s.status.value_or(-1);
  int status = 0;
  pid_t r;
  do {
    // Blocks in the system instead of polling, so the end is noticed without the pauses of the
    // timed Wait.
    r = ::waitpid(s.pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r == s.pid) s.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  s.pid = -1;
  closeHandle(s.input);
  return s.status.value_or(-1);
}

bool Process::Running() {
  // More than a question: a child that has ended is reaped here and its status stored.
  return state_->pid > 0 && !Wait(std::chrono::milliseconds(0));
}

int Process::Stop(std::chrono::milliseconds grace) {
  State& s = *state_;
  if (s.pid <= 0) return s.status.value_or(-1);
  // A child that reads its input until the end may leave by itself; SIGTERM follows at once all
  // the same.
  closeHandle(s.input);
  ::kill(s.pid, SIGTERM);
  if (const std::optional<int> r = Wait(grace)) return *r;
  ::kill(s.pid, SIGKILL);
  // SIGKILL can be neither caught nor ignored, so this wait needs no time limit.
  return Wait();
}

bool Process::Interrupt() {
  // The test of pid matters, since kill with -1 would signal every process it may reach.
  return state_->pid > 0 && ::kill(state_->pid, SIGINT) == 0;
}

bool Process::WriteInput(const std::string& text) {
  State& s = *state_;
  std::size_t done = 0;
  while (done < text.size()) {
    // Asked on every round; a closed input or one that was no pipe gives false as long as there is
    // text left to write.
    if (s.input < 0) return false;
    const ssize_t wrote = ::write(s.input, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    // A pipe may take only part of the text, so the next round goes on after what was written.
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

void Process::CloseInput() {
  closeHandle(state_->input);
}

#endif

std::string linuxPath(const std::filesystem::path& path) {
#if defined(_WIN32)
  const std::string text = path.string();
  // A path that already starts with "/" is passed on as it is; others are converted through
  // WineUnixName.
  if (!text.empty() && text[0] == '/') return text;
  return WineUnixName(path);
#else
  return path.string();
#endif
}

}  // namespace peltools::test
