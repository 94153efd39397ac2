// The progress bar of peltool ftp: the bytes a transfer has moved and, on a
// terminal, the line on standard error that shows them, with the rate and
// the time left while it runs and the time it took at its end.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace peltool {

/// Counts the bytes of one transfer at a time; draws only when shown is true
/// (peltool passes: standard error is a terminal and --quiet is not given),
/// at most ten times a second.
///   total 1 MiB, 512 KiB moved => "[###...   ]  50% 512.0 KiB of 1.0 MiB 2.0 MiB/s 0:00 left"
///   unknown total (0)          => "512.0 KiB 2.0 MiB/s"
class ProgressBar {
 public:
  explicit ProgressBar(bool shown) : shown_(shown) {}

  /// A transfer of total bytes begins (0 or less: the size is not known);
  /// bytes starts again from 0, offset is kept.
  void start(std::int64_t total);
  /// count more bytes were moved.
  void advance(long count);
  /// The transfer ended: the line shows the whole transfer and its time.
  void finish();
  /// Ends a line that is being drawn, so that a message can follow.
  void endLine();

  std::int64_t bytes = 0;   // moved by this transfer
  std::int64_t offset = 0;  // already in the local file when a download resumes
  std::int64_t have() const { return offset + bytes; }

 private:
  using Clock = std::chrono::steady_clock;

  std::string summary() const;
  void draw(Clock::time_point now);

  bool shown_;
  bool drawing_ = false;
  std::int64_t total_ = 0;
  Clock::time_point begin_;
  Clock::time_point drawn_;
};

}  // namespace peltool
