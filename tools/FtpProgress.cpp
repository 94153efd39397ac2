// ProgressBar: the transfer line of peltool ftp.
#include "FtpProgress.h"

#include <algorithm>
#include <cstdio>

namespace peltool {
namespace {

// 512 => "512 B";  1536 => "1.5 KiB".
std::string size(double b) {
  const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int u = 0;
  // The index stops at 4, the last unit, so sizes beyond 1024 TiB stay in TiB with a larger number
  // and never read past the array.
  while (b >= 1024 && u < 4) {
    b /= 1024;
    ++u;
  }
  char s[32];
  std::snprintf(s, sizeof s, u == 0 ? "%.0f %s" : "%.1f %s", b, units[u]);
  return s;
}

// Seconds as minutes and seconds: 75.4 => "1:15".
std::string duration(double s) {
  char t[32];
  // Rounding comes before the split into minutes, so 59.6 gives 60 and prints "1:00", not "0:60".
  const long v = static_cast<long>(s + 0.5);
  std::snprintf(t, sizeof t, "%ld:%02ld", v / 60, v % 60);
  return t;
}

}  // namespace

void ProgressBar::start(std::int64_t total) {
  total_ = total;
  bytes = 0;
  begin_ = Clock::now();
  // Dating the last drawing one second back lets the first advance() pass the 100 ms test and draw
  // at once.
  drawn_ = begin_ - std::chrono::seconds(1);
}

void ProgressBar::advance(long count) {
  // Counted even when nothing is shown, because bytes and have() are public.
  bytes += count;
  if (!shown_) return;
  const auto now = Clock::now();
  if (now - drawn_ < std::chrono::milliseconds(100)) return;
  drawn_ = now;
  draw(now);
}

void ProgressBar::finish() {
  // A transfer that never drew a line gets no closing line either.
  if (!shown_ || !drawing_) return;
  draw(Clock::now());
  // The time the whole transfer took replaces the time left.
  std::fprintf(stderr, "\r%-78s\r%s in %s\n", "", summary().c_str(),
               duration(std::chrono::duration<double>(Clock::now() - begin_).count()).c_str());
  // The newline is out, so a later endLine() must not add a second one.
  drawing_ = false;
}

void ProgressBar::endLine() {
  if (!drawing_) return;
  std::fputc('\n', stderr);
  drawing_ = false;
}

std::string ProgressBar::summary() const {
  if (total_ <= 0) return size(static_cast<double>(have()));
  // More bytes than announced are capped at 1; without the cap, 30 - filled below would wrap
  // around as an unsigned number.
  const double part = std::min(1.0, static_cast<double>(have()) / static_cast<double>(total_));
  const auto filled = static_cast<size_t>(part * 30);
  char pct[16];
  std::snprintf(pct, sizeof pct, "%3.0f%%", part * 100);
  // Built by appending: GCC 12's -O3 reads the chain of + as possibly
  // overlapping copies (-Wrestrict) and fails the strict Release build.
  std::string text = "[";
  text.append(filled, '#');
  text.append(30 - filled, ' ');
  text += "] ";
  text += pct;
  text += " ";
  text += size(static_cast<double>(have()));
  text += " of ";
  text += size(static_cast<double>(total_));
  return text;
}

void ProgressBar::draw(Clock::time_point now) {
  drawing_ = true;
  const double seconds = std::chrono::duration<double>(now - begin_).count();
  // The rate uses bytes, not have(), so the part already on disk does not inflate it. With 100 MiB
  // total, offset 30 MiB and 20 MiB moved in 10 s, it is 2 MiB/s, the bar stands at 50% with 15
  // marks, and 50 MiB left gives "0:25".
  const double rate = seconds > 0 ? bytes / seconds : 0;
  char line[160];
  if (total_ > 0) {
    const double part = std::min(1.0, static_cast<double>(have()) / static_cast<double>(total_));
    const int width = 30;
    const int filled = static_cast<int>(part * width);
    const double left = rate > 0 ? (total_ - have()) / rate : 0;
    std::snprintf(line, sizeof line, "\r[%-*s] %3.0f%% %s of %s %s/s %s left ", width,
                  std::string(static_cast<size_t>(filled), '#').c_str(), part * 100,
                  size(static_cast<double>(have())).c_str(),
                  size(static_cast<double>(total_)).c_str(), size(rate).c_str(),
                  duration(left).c_str());
  } else {
    std::snprintf(line, sizeof line, "\r%s %s/s ", size(static_cast<double>(have())).c_str(),
                  size(rate).c_str());
  }
  std::fputs(line, stderr);
  std::fflush(stderr);
}

}  // namespace peltool
