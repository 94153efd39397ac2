// Output files of peltool: written under a temporary name beside the target
// and renamed into place only when complete, so that a failed run never leaves
// a half-written file under the name the user asked for.
#pragma once

#include <cstdio>
#include <string>

#include "Args.h"

namespace peltool {

class PendingFile {
 public:
  explicit PendingFile(std::string target) : target_(std::move(target)), temp_(target_ + ".part") {}
  ~PendingFile() {
    if (!done_) std::remove(temp_.c_str());
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  /// The name to write to.
  const std::string& temp() const { return temp_; }
  const std::string& target() const { return target_; }

  /// Moves the finished file into place; a failure is a peltool::Failure.
  void commit() {
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
      throw Failure{"cannot write " + target_};
    }
    done_ = true;
  }

 private:
  std::string target_;
  std::string temp_;
  bool done_ = false;
};

/// Whole contents of a file; a Failure naming it when it cannot be read.
inline std::string readWholeFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) throw Failure{"cannot read " + path};
  std::string data;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) throw Failure{"cannot read " + path};
  return data;
}

}  // namespace peltool
