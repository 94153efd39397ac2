// Input and output files of peltool. Outputs are written under a temporary
// name beside the target and renamed into place only when complete, so that a
// failed run never leaves a half-written file under the name the user asked
// for. "-" names standard input or standard output.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "Args.h"
#include "System.h"

namespace peltool {

/// A DXF file the writer finished: it ends with the EOF group, its lines ended
/// by "\n", or by "\r\n" where the system's text files have those (Windows).
inline bool endsWithDxfEof(const std::string& text) {
  auto endsWith = [&text](const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  };
  return endsWith("0\nEOF\n") || endsWith("0\r\nEOF\r\n");
}

/// Copies the whole of from to to; false when a read or a write failed.
inline bool copyStream(std::FILE* from, std::FILE* to) {
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, from)) > 0) {
    if (std::fwrite(buf, 1, n, to) != n) return false;
    // A read that failed after part of the buffer (EIO, or EINTR when Ctrl-C
    // is caught) ends the copy; reading on would wait for more input.
    if (std::ferror(from) != 0) return false;
  }
  return std::ferror(from) == 0 && std::fflush(to) == 0;
}

/// A fresh empty file in $TMPDIR (or /tmp; on Windows the user's temporary
/// folder, since "/tmp" there is a folder of the current drive that is
/// rarely there); its name.
inline std::string scratchFile() {
  const char* tmp = std::getenv("TMPDIR");
#if defined(_WIN32)
  std::error_code noTemp;
  const std::string fallback = std::filesystem::temp_directory_path(noTemp).string();
#else
  const std::string fallback = "/tmp";
#endif
  std::string base = tmp != nullptr && *tmp != '\0' ? tmp : fallback;
  while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  std::string name = base + "/peltool-XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) throw Failure{"cannot create a temporary file in " + name.substr(0, name.rfind('/'))};
  ::close(fd);
  return name;
}

class PendingFile {
 public:
  /// target "-" is standard output: the file is then written in $TMPDIR and
  /// copied to standard output by commit().
  explicit PendingFile(const std::string& target)
      : target_(target), temp_(target == "-" ? scratchFile() : target + ".part") {}
  ~PendingFile() {
    if (!done_ && !keep_) std::remove(temp_.c_str());
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  /// The name to write to.
  const std::string& temp() const { return temp_; }
  const std::string& target() const { return target_; }
  bool toStandardOutput() const { return target_ == "-"; }
  /// Leaves the temporary file behind when the object goes without commit().
  void keep() { keep_ = true; }

  /// Moves the finished file into place; a failure is a peltool::Failure.
  void commit() {
    if (toStandardOutput()) {
      // The file's bytes as they are: a GIF, or a DXF that has its line ends.
      std::FILE* f = std::fopen(temp_.c_str(), "rb");
      binaryStream(stdout, true);
      const bool ok = f != nullptr && copyStream(f, stdout);
      binaryStream(stdout, false);
      if (f != nullptr) std::fclose(f);
      std::remove(temp_.c_str());
      done_ = true;
      if (!ok) throw Failure{"cannot write to standard output"};
      return;
    }
    if (!replaceFile(temp_, target_)) {
      throw Failure{"cannot write " + target_ + ": " + std::strerror(errno)};
    }
    done_ = true;
  }

 private:
  std::string target_;
  std::string temp_;
  bool done_ = false;
  bool keep_ = false;
};

/// The file opened "rb" ("-": standard input); a Failure naming it when it
/// cannot be opened or is a folder.
inline std::FILE* openForReading(const std::string& path) {
  if (path == "-") binaryStream(stdin, true);  // read as a file is, "rb"
  std::FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    const int error = errno;
    // Windows refuses to open a folder (EACCES) where Linux opens it.
    struct stat folder {};
    if (::stat(path.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode))
      throw Failure{"cannot read " + path + ": it is a folder"};
    throw Failure{"cannot read " + path + ": " + std::strerror(error)};
  }
  struct stat st {};
  if (::fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    if (f != stdin) std::fclose(f);
    throw Failure{"cannot read " + path + ": it is a folder"};
  }
  return f;
}

/// Whole contents of a file ("-": standard input); a Failure naming it when
/// it cannot be read.
inline std::string readWholeFile(const std::string& path) {
  std::FILE* f = openForReading(path);
  std::string data;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  const bool failed = std::ferror(f) != 0;
  if (f != stdin) std::fclose(f);
  if (failed) throw Failure{"cannot read " + path};
  return data;
}

/// Refuses an output that is the input file itself (by another name, a link
/// or the same name): writing it would destroy what is being read.
inline void refuseSameFile(const std::string& in, const std::string& out) {
  if (in == "-" || out == "-") return;
  if (sameExistingFile(in, out)) {
    throw Failure{"the output " + out + " is the input file " + in + "; name another output",
                  kUsage};
  }
}

}  // namespace peltool
