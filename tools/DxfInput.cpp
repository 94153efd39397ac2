// The two passes of peltool dxf over its point text (DxfInput.h): lines read
// in blocks and split into words by hand, numbers read without iostreams.
#include "DxfInput.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "Args.h"
#include "System.h"

namespace peltool {
namespace {

// Lock-free where signal handlers may set it.
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void throwIfStopped() {
  if (stopRequested.load(std::memory_order_relaxed)) throw Failure{"interrupted", kInterrupted};
}

constexpr std::size_t kBlock = std::size_t{1} << 20;
// The size of the parts the second pass formats at once: small enough that
// the parts in flight stay a few MiB each, large enough that a part costs
// far more than handing it to a thread.
constexpr std::int64_t kCutEvery = std::int64_t{1} << 19;
// Readable bytes after the block's last line, so that a number at the end of
// a line can be loaded eight bytes at a time.
constexpr std::size_t kSlack = 16;

// What a byte is to the word splitter: the white space of the C locale's
// isspace, which the format's words were always split by, "#", which ends the
// line's words, or part of a word.
enum : unsigned char { kWord = 0, kSpace = 1, kHash = 2 };

constexpr auto kClass = [] {
  std::array<unsigned char, 256> table{};
  for (const unsigned char c : {' ', '\t', '\r', '\v', '\f', '\n'}) table[c] = kSpace;
  table[static_cast<unsigned char>('#')] = kHash;
  return table;
}();

unsigned char classOf(char c) {
  return kClass[static_cast<unsigned char>(c)];
}

bool isSpace(char c) {
  return classOf(c) == kSpace;
}

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// How many of the (up to eight) bytes at p, before end, are digits, and their
// value; eight bytes at p must be readable. Scan coordinates have integer
// parts of one to three digits at random: a loop over them would mispredict
// its end on most numbers, these few operations on eight bytes do not.
int digitsAt(const char* p, const char* end, std::uint64_t& value) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  x ^= 0x3030303030303030ULL;  // a digit's byte becomes 0 to 9
  // The high bit of each byte that is no digit (above 9, or 0x80 and above);
  // a carry out of such a byte only disturbs the bytes after it.
  const std::uint64_t other = ((x + 0x7676767676767676ULL) | x) & 0x8080808080808080ULL;
  int n = other == 0 ? 8 : std::countr_zero(other) / 8;
  if (end - p < n) n = static_cast<int>(end - p);
  if (n == 0) {
    value = 0;
    return 0;
  }
  // The n digits into the high bytes (zeros before them change nothing), then
  // pairs, fours and eights added up.
  x <<= 8 * (8 - n);
  x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FFULL;
  x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFFULL;
  x = (x * 10000 + (x >> 32)) & 0xFFFFFFFFULL;
  value = x;
  return n;
}

constexpr std::uint64_t kPow10Int[] = {1,      10,      100,      1000,     10000,
                                       100000, 1000000, 10000000, 100000000};

double withSign(double magnitude, bool negative) {
  // Without a branch: scan coordinates change sign at random.
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitude) |
                               (static_cast<std::uint64_t>(negative) << 63));
}

// The usual form of a coordinate, fewer than eight digits on each side of the
// point, at p (after any "-"): its digits as one integer and the number of
// decimals. Eight bytes after any position up to end must be readable.
struct ShortDecimal {
  const char* end = nullptr;  // of the number; null when the text is not of this form
  std::uint64_t digits = 0;
  int decimals = 0;
};

// Inlined: on the hot path of both passes, a call costs more than its body.
[[gnu::always_inline]] inline ShortDecimal shortDecimal(const char* p, const char* end) {
  ShortDecimal d;
  std::uint64_t integer = 0;
  std::uint64_t fraction = 0;
  const int whole = digitsAt(p, end, integer);
  const char* const point = p + whole;
  if (whole == 0 || whole >= 8 || point == end || *point != '.') return d;
  const int decimals = digitsAt(point + 1, end, fraction);
  const char* const after = point + 1 + decimals;
  if (decimals == 0 || decimals >= 8 ||
      (after != end && static_cast<unsigned>(*after - '0') < 10)) {
    return d;
  }
  d.end = after;
  d.digits = integer * kPow10Int[decimals] + fraction;
  d.decimals = decimals;
  return d;
}

// The plain decimal at p ("-12.5", "7"): sign, integer digits, then "." and
// decimals. One of at most 19 digits whose digits fit in 53 bits is that
// integer divided by a power of ten that is itself exact, one correctly
// rounded division: the value from_chars gives. The end of the number, or
// null when the text there is no such decimal (from_chars then decides).
// With kSlack, eight bytes after any position up to end are readable.
template <bool kSlack>
const char* plainNumber(const char* p, const char* end, double& value) {
  const bool negative = p != end && *p == '-';
  p += negative ? 1 : 0;
  if constexpr (kSlack) {
    const ShortDecimal d = shortDecimal(p, end);
    if (d.end != nullptr) {
      value = withSign(static_cast<double>(d.digits) / kPow10[d.decimals], negative);
      return d.end;
    }
  }
  std::uint64_t digits = 0;
  const char* const integer = p;
  for (; p != end && static_cast<unsigned>(*p - '0') < 10; ++p) {
    digits = digits * 10 + static_cast<unsigned>(*p - '0');
  }
  auto count = p - integer;
  if (count == 0 || count > 19) return nullptr;
  int decimals = 0;
  if (p != end && *p == '.') {
    const char* const fraction = ++p;
    for (; p != end && static_cast<unsigned>(*p - '0') < 10 && count < 20; ++p, ++count) {
      digits = digits * 10 + static_cast<unsigned>(*p - '0');
    }
    decimals = static_cast<int>(p - fraction);
    if (decimals == 0 || count > 19) return nullptr;
  }
  if (digits > (std::uint64_t{1} << 53)) return nullptr;
  value = withSign(static_cast<double>(digits) / kPow10[decimals], negative);
  return p;
}

// Coordinates of the short form (shortDecimal) as whole multiples of 10^-7:
// exact, ordered as the numbers are, and below 10^15 in size, so that the
// first pass can compare them without a division.
constexpr int kFixedDecimals = 7;
constexpr double kFixedScale = 1e7;

// The first three words of a line (after "#" is cut off), how many words
// there are (4 standing for "more than three"), and the text from the fourth
// word on.
struct Words {
  std::string_view word[3];
  // A word's number, set only where parsed or exact says so (a line's words
  // are not cleared first: this is made once for every line).
  union Number {
    double value;        // a plain decimal (bit i of parsed)
    std::int64_t fixed;  // a short decimal in the first pass (bit i of exact)
  } number[3];
  unsigned parsed = 0;  // bit i: word i was read into number[i].value
  unsigned exact = 0;   // bit i: word i was read into number[i].fixed
  int count = 0;
  std::string_view rest;
};

// Plain decimals among the first three words are read on the way, so that a
// point line is gone through once: into value, or with kFixed the short ones
// into fixed (no division) and the others into value. line lies in a
// LineSource's block, with its slack after it.
template <bool kFixed = false>
Words splitLine(std::string_view line) {
  Words w;
  const char* p = line.data();
  const char* const end = p + line.size();
  while (w.count < 3) {
    while (p != end && classOf(*p) == kSpace) ++p;
    if (p == end || *p == '#') return w;
    const char* const begin = p;
    if constexpr (kFixed) {
      const bool negative = *p == '-';
      const ShortDecimal d = shortDecimal(p + (negative ? 1 : 0), end);
      const char* const number = d.end;
      if (number != nullptr && (number == end || classOf(*number) != kWord)) {
        const auto scaled =
            static_cast<std::int64_t>(d.digits * kPow10Int[kFixedDecimals - d.decimals]);
        w.number[w.count].fixed = negative ? -scaled : scaled;
        w.exact |= 1u << w.count;
        w.word[w.count++] = std::string_view(begin, static_cast<std::size_t>(number - begin));
        p = number;
        continue;
      }
    }
    const char* const number = plainNumber<true>(p, end, w.number[w.count].value);
    if (number != nullptr && (number == end || classOf(*number) != kWord)) {
      w.parsed |= 1u << w.count;
      w.word[w.count++] = std::string_view(begin, static_cast<std::size_t>(number - begin));
      p = number;
      continue;
    }
    while (p != end && classOf(*p) == kWord) ++p;
    w.word[w.count++] = std::string_view(begin, static_cast<std::size_t>(p - begin));
  }
  while (p != end && classOf(*p) == kSpace) ++p;
  if (p != end && *p != '#') {
    // The rest ends where a "#" starts a comment.
    const char* const rest = p;
    const void* hash = std::memchr(p, '#', static_cast<std::size_t>(end - p));
    const char* const restEnd = hash != nullptr ? static_cast<const char*>(hash) : end;
    w.count = 4;
    w.rest = std::string_view(rest, static_cast<std::size_t>(restEnd - rest));
  }
  return w;
}

// The label: the words from the fourth on, single-spaced.
std::string labelOf(const Words& w) {
  std::string label;
  std::string_view rest = w.rest;
  std::size_t i = 0;
  while (i < rest.size()) {
    const std::size_t begin = i;
    while (i < rest.size() && !isSpace(rest[i])) ++i;
    if (!label.empty()) label += ' ';
    label.append(rest.substr(begin, i - begin));
    while (i < rest.size() && isSpace(rest[i])) ++i;
  }
  return label;
}

bool wellFormedUtf8(const std::string& text) {
  bool wellFormed = true;
  static_cast<void>(peltools::DXFEscapeText(text, &wellFormed));
  return wellFormed;
}

// Word i of a point line as a number; false when it is none.
bool numberOf(const Words& w, int i, double& value) {
  if ((w.parsed & (1u << i)) != 0) {
    value = w.number[i].value;
    return true;
  }
  return readNumber(w.word[i], value);
}

// The coordinates of a line that the first pass found well formed, into p
// (its other members left as they are).
void readCoordinates(const Words& w, peltools::PelVec3d& p) {
  static_cast<void>(numberOf(w, 0, p.x));
  static_cast<void>(numberOf(w, 1, p.y));
  static_cast<void>(numberOf(w, 2, p.z));
}

// The point of a line that the first pass found well formed.
peltools::PelVec3d pointOf(const Words& w) {
  peltools::PelVec3d p;
  readCoordinates(w, p);
  return p;
}

// Calls onPoint(words) for each point line between the offsets begin and
// end, and onGroupEnd() where a group of points ends (a line without words,
// and the end). Layer lines never lie inside a layer's range.
template <class OnPoint, class OnGroupEnd>
bool scanRange(LineSource& in, std::int64_t begin, std::int64_t end, OnPoint&& onPoint,
               OnGroupEnd&& onGroupEnd) {
  if (!in.seek(begin)) return false;
  std::string_view line;
  std::int64_t start = 0;
  while (in.next(line, start) && start < end) {
    const Words w = splitLine(line);
    if (w.count == 0) {
      onGroupEnd();
      continue;
    }
    onPoint(w);
  }
  onGroupEnd();
  return !in.failed();
}

DxfLayerInfo layerAt(std::string name, int colour, std::int64_t begin) {
  DxfLayerInfo layer;
  layer.name = std::move(name);
  layer.colour = colour;
  layer.begin = begin;
  return layer;
}

}  // namespace

bool readNumber(std::string_view word, double& value) {
  const char* const end = word.data() + word.size();
  if (plainNumber<false>(word.data(), end, value) == end) return true;
  const auto [ptr, ec] = std::from_chars(word.data(), end, value);
  return ec == std::errc() && ptr == end;
}

LineSource::LineSource(std::FILE* file, std::FILE* copy)
    : file_(file), copy_(copy), buf_(kBlock + kSlack) {}

bool LineSource::refill() {
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
    base_ += static_cast<std::int64_t>(pos_);
    len_ -= pos_;
    pos_ = 0;
  }
  // A line longer than the block makes it grow.
  if (len_ + kSlack == buf_.size()) buf_.resize(2 * buf_.size() - kSlack);
  const std::size_t n = std::fread(buf_.data() + len_, 1, buf_.size() - kSlack - len_, file_);
  if (n == 0) {
    if (std::ferror(file_) != 0) failed_ = true;
    eof_ = true;
    return false;
  }
  if (copy_ != nullptr && std::fwrite(buf_.data() + len_, 1, n, copy_) != n) copyFailed_ = true;
  len_ += n;
  return true;
}

bool LineSource::next(std::string_view& line, std::int64_t& start) {
  for (;;) {
    const char* const from = buf_.data() + pos_;
    if (const void* nl = std::memchr(from, '\n', len_ - pos_)) {
      const auto n = static_cast<std::size_t>(static_cast<const char*>(nl) - from);
      line = std::string_view(from, n);
      start = base_ + static_cast<std::int64_t>(pos_);
      pos_ += n + 1;
      return true;
    }
    if (eof_ || !refill()) break;
  }
  if (failed_ || pos_ == len_) return false;
  line = std::string_view(buf_.data() + pos_, len_ - pos_);  // the last line, without "\n"
  start = base_ + static_cast<std::int64_t>(pos_);
  pos_ = len_;
  return true;
}

bool LineSource::read(std::int64_t offset, std::size_t n, char* out) {
  if (!seekFile(file_, offset)) return false;
  const std::size_t got = std::fread(out, 1, n, file_);
  if (got != n && std::ferror(file_) != 0) failed_ = true;
  // The block is given up: the file stands after what was read.
  base_ = offset + static_cast<std::int64_t>(got);
  pos_ = len_ = 0;
  eof_ = false;
  return got == n;
}

bool LineSource::seek(std::int64_t offset) {
  // Small files stay in the block: no read again.
  if (offset >= base_ && offset <= base_ + static_cast<std::int64_t>(len_)) {
    pos_ = static_cast<std::size_t>(offset - base_);
    return true;
  }
  if (!seekFile(file_, offset)) return false;
  base_ = offset;
  pos_ = len_ = 0;
  eof_ = false;
  return true;
}

bool LineSource::nextLines(std::vector<char>& out, std::size_t& size, std::int64_t& start) {
  for (;;) {
    const std::size_t avail = len_ - pos_;
    const char* const from = buf_.data() + pos_;
    // Up to the last line end in the block; all that is left at the end.
    std::size_t n = avail;
    while (n != 0 && from[n - 1] != '\n') --n;
    if (n == 0 && eof_) n = avail;
    if (n != 0) {
      out.resize(n + kSlack);
      std::memcpy(out.data(), from, n);
      std::memset(out.data() + n, 0, kSlack);
      size = n;
      start = base_ + static_cast<std::int64_t>(pos_);
      pos_ += n;
      return true;
    }
    if (eof_ || failed_) return false;
    refill();
  }
}

namespace {

// Runs work(item) for items handed out in order on up to `workers` threads
// (none: on the calling thread, at once), and hands them back in the same
// order. At most `depth` items are out at a time; item g lives in slot
// g % depth. The calling thread fills an item (next), hands it out, and
// takes the oldest back (take) before filling the slot again.
template <class Item>
class InOrder {
 public:
  template <class Work>
  InOrder(unsigned workers, std::size_t depth, Work work) : slots_(depth), work_(std::move(work)) {
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { serve(); });
  }
  InOrder(const InOrder&) = delete;
  InOrder& operator=(const InOrder&) = delete;
  ~InOrder() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    queued_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  std::size_t depth() const { return slots_.size(); }
  /// Every slot holds an item not taken back yet.
  bool full() const { return handed_ - returned_ == slots_.size(); }
  /// Each slot's item, for setting them up before the first use.
  Item& slot(std::size_t i) { return slots_[i].item; }
  /// The item to fill next; only when not full().
  Item& next() { return slots_[handed_ % slots_.size()].item; }
  /// Hands the item from next() to the work.
  void handOut() {
    Slot& s = slots_[handed_ % slots_.size()];
    if (threads_.empty()) {
      ++handed_;
      run(s);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      s.done = false;
      ++handed_;
    }
    queued_.notify_one();
  }
  /// The oldest item handed out, once worked on, or null when none is out;
  /// valid until next() is called. What the work threw is thrown here.
  Item* take() {
    if (returned_ == handed_) return nullptr;
    Slot& s = slots_[returned_++ % slots_.size()];
    if (!threads_.empty()) {
      std::unique_lock<std::mutex> lock(mutex_);
      formatted_.wait(lock, [&s] { return s.done; });
    }
    if (s.error) std::rethrow_exception(std::exchange(s.error, nullptr));
    return &s.item;
  }

 private:
  struct Slot {
    Item item;
    bool done = true;
    std::exception_ptr error;
  };

  void run(Slot& s) {
    try {
      work_(s.item);
    } catch (...) {
      s.error = std::current_exception();
    }
  }

  void serve() {
    for (;;) {
      Slot* s = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        queued_.wait(lock, [this] { return stop_ || taken_ < handed_; });
        if (taken_ == handed_) return;  // stopping, nothing left
        s = &slots_[taken_++ % slots_.size()];
      }
      run(*s);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        s->done = true;
      }
      formatted_.notify_all();
    }
  }

  std::vector<Slot> slots_;
  std::function<void(Item&)> work_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable queued_;     // an item was handed out, or stop_
  std::condition_variable formatted_;  // an item is done
  std::size_t handed_ = 0;             // items handed out
  std::size_t taken_ = 0;              // of them, taken by a thread
  std::size_t returned_ = 0;           // of them, taken back
  bool stop_ = false;
};

unsigned workerCount(unsigned threads) {
  if (threads != 0) return threads == 1 ? 0 : threads;
  const unsigned machine = std::thread::hardware_concurrency();
  // The calling thread reads and writes; the others work.
  return machine <= 1 ? 0 : std::min(machine - 1, 8u);
}

// ---- The first pass, a block of lines at a time ------------------------------

// Point lines that belong together, or a piece of such a group: how many,
// how many are labelled, where the first begins and the last ends.
struct GroupPiece {
  std::size_t size = 0;
  std::size_t labels = 0;
  std::int64_t begin = 0;
  std::int64_t end = 0;
};

// The lines of a block that belong to one layer: those before its first
// layer line (the layer the block begins in), or those from one of its
// layer lines on.
struct Segment {
  bool declared = false;  // begins with a layer line of the block
  std::string name;
  int colour = 7;
  std::int64_t layerLine = 0;  // offset of the layer line
  std::int64_t begin = 0;      // offset after it
  DxfSpan points;
  DxfSpan polylines;
  DxfSpan labels;
  std::size_t labelCount = 0;
  std::size_t labelBytes = 0;
  std::vector<std::int64_t> cuts;
};

// One block of whole lines surveyed on its own. A group of points may begin
// in an earlier block (head: the point lines before the first line that
// ends a group) and go on into a later one (tail); the groups between lie
// wholly in the block and are counted here.
struct BlockSurvey {
  long lines = 0;
  long errorLine = 0;     // the first malformed line, counted from 1 in the block
  std::string error;      // its message, after "SOURCE:LINE: "
  std::string textError;  // the first name or label that is not UTF-8
  GroupPiece head;
  bool open = true;  // no line of the block ends a group: it is all head
  GroupPiece tail;
  std::vector<Segment> segments;  // [0]: the layer the block begins in
  std::size_t points = 0;         // of the groups wholly in the block
  std::size_t polylines = 0;
  std::size_t labels = 0;  // every labelled line
  // The box, as DxfSurvey's, and the box of the short decimals (Words::fixed).
  std::array<double, 3> low;
  std::array<double, 3> high;
  std::array<std::int64_t, 3> lowFixed;
  std::array<std::int64_t, 3> highFixed;
};

// A block of lines and its survey.
struct SurveyItem {
  std::vector<char> text;  // with kSlack readable bytes after the lines
  std::size_t size = 0;
  std::int64_t start = 0;
  BlockSurvey survey;
};

// A whole group's entities: a lone point, or a polyline with each labelled
// vertex also a point.
void countGroup(const GroupPiece& g, DxfSpan& points, DxfSpan& polylines, std::size_t& pointCount,
                std::size_t& polylineCount) {
  if (g.size == 1) {
    ++pointCount;
    if (g.labels == 0) points.add(g.begin, g.end);
  } else if (g.size > 1) {
    ++polylineCount;
    pointCount += g.labels;
    polylines.add(g.begin, g.end);
  }
}

// Checks every line of the block at start (size bytes, kSlack after them)
// and notes what the merge needs; stops at the first malformed line.
void surveyBlock(const char* data, std::size_t size, std::int64_t start, const std::string& source,
                 BlockSurvey& b) {
  b = BlockSurvey{};
  b.low.fill(std::numeric_limits<double>::infinity());
  b.high.fill(-std::numeric_limits<double>::infinity());
  b.lowFixed.fill(std::numeric_limits<std::int64_t>::max());
  b.highFixed.fill(std::numeric_limits<std::int64_t>::min());
  b.segments.emplace_back();
  GroupPiece group;    // the group being read
  bool inHead = true;  // no group has ended in the block yet
  // The block's or the layer's start, or the last cut: the first group to
  // begin in each stretch of kCutEvery bytes of the file after it is cut at.
  std::int64_t lastCut = start;
  const auto endGroup = [&] {
    if (inHead) {
      b.head = group;
      b.open = false;
      inHead = false;
    } else {
      Segment& s = b.segments.back();
      countGroup(group, s.points, s.polylines, b.points, b.polylines);
    }
    group = GroupPiece{};
  };
  const auto fail = [&b](std::string message) { b.error = std::move(message); };

  const char* p = data;
  const char* const end = data + size;
  std::int64_t lineStart = start;
  while (p != end) {
    const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    const char* const lineEnd = nl != nullptr ? static_cast<const char*>(nl) : end;
    const Words w = splitLine<true>(std::string_view(p, static_cast<std::size_t>(lineEnd - p)));
    p = lineEnd == end ? end : lineEnd + 1;
    const std::int64_t after = start + (p - data);
    const std::int64_t here = lineStart;
    lineStart = after;
    ++b.lines;
    if (w.count == 0) {
      endGroup();
      continue;
    }
    if (w.word[0] == "layer") {
      endGroup();
      int colour = 0;
      const std::string_view c = w.word[2];
      if (w.count != 3 ||
          std::from_chars(c.data(), c.data() + c.size(), colour).ec != std::errc() || colour < 1 ||
          colour > 255) {
        b.errorLine = b.lines;
        return fail("expected 'layer NAME COLOUR' with a colour from 1 to 255");
      }
      Segment& s = b.segments.emplace_back();
      s.declared = true;
      s.name = std::string(w.word[1]);
      s.colour = colour;
      s.layerLine = here;
      s.begin = after;
      lastCut = after;
      if (b.textError.empty() && !wellFormedUtf8(s.name)) {
        b.textError = source + ": layer '" + s.name + "' is not UTF-8 text";
      }
      continue;
    }
    if (w.count < 3) {
      b.errorLine = b.lines;
      return fail("expected 'x y z [label]'");
    }
    if (w.exact == 7) {
      // The usual line: three short decimals, finite, compared as integers.
      for (int i = 0; i < 3; ++i) {
        b.lowFixed[i] = std::min(b.lowFixed[i], w.number[i].fixed);
        b.highFixed[i] = std::max(b.highFixed[i], w.number[i].fixed);
      }
    } else {
      std::array<double, 3> v{};
      for (int i = 0; i < 3; ++i) {
        if ((w.exact & (1u << i)) != 0) {
          b.lowFixed[i] = std::min(b.lowFixed[i], w.number[i].fixed);
          b.highFixed[i] = std::max(b.highFixed[i], w.number[i].fixed);
          continue;
        }
        if (!numberOf(w, i, v[i])) {
          b.errorLine = b.lines;
          return fail("expected 'x y z [label]'");
        }
      }
      for (int i = 0; i < 3; ++i) {
        if ((w.exact & (1u << i)) == 0 && !std::isfinite(v[i])) {
          b.errorLine = b.lines;
          return fail("coordinates must be finite numbers, not '" + std::string(w.word[0]) + " " +
                      std::string(w.word[1]) + " " + std::string(w.word[2]) + "'");
        }
      }
      for (int i = 0; i < 3; ++i) {
        if ((w.exact & (1u << i)) != 0) continue;
        b.low[i] = std::min(b.low[i], v[i]);
        b.high[i] = std::max(b.high[i], v[i]);
      }
    }
    if (w.count > 3) {
      Segment& s = b.segments.back();
      ++b.labels;
      ++group.labels;
      ++s.labelCount;
      s.labels.add(here, after);
      s.labelBytes += w.rest.size();
      if (b.textError.empty()) {
        const std::string label = labelOf(w);
        if (!wellFormedUtf8(label))
          b.textError = source + ": label '" + label + "' is not UTF-8 text";
      }
    }
    if (group.size++ == 0) {
      group.begin = here;
      // The head may go on a group of an earlier block: no cut there.
      if (!inHead && here / kCutEvery != lastCut / kCutEvery) {
        b.segments.back().cuts.push_back(here);
        lastCut = here;
      }
    }
    group.end = after;
  }
  if (inHead) {
    b.head = group;
  } else {
    b.tail = group;
  }
}

// Joins the blocks' surveys in the order of the file into the survey that
// one reading of the whole file gives.
class SurveyMerge {
 public:
  explicit SurveyMerge(const std::string& source) : source_(source) {
    lowFixed_.fill(std::numeric_limits<std::int64_t>::max());
    highFixed_.fill(std::numeric_limits<std::int64_t>::min());
  }

  void add(const SurveyItem& item) {
    const BlockSurvey& b = item.survey;
    if (b.errorLine != 0) {
      throw Failure{source_ + ":" + std::to_string(lines_ + b.errorLine) + ": " + b.error};
    }
    if (textError_.empty()) textError_ = b.textError;
    if (b.head.size != 0) {
      if (pending_.size == 0) pending_.begin = b.head.begin;
      pending_.size += b.head.size;
      pending_.labels += b.head.labels;
      pending_.end = b.head.end;
    }
    if (!b.open) endGroup();
    for (const Segment& s : b.segments) {
      if (s.declared) {
        endLabels();
        if (!d_.layers.empty()) d_.layers.back().end = s.layerLine;
        d_.layers.push_back(layerAt(s.name, s.colour, s.begin));
      }
      if (!s.points.empty() || !s.polylines.empty() || !s.cuts.empty()) {
        DxfLayerInfo& layer = current();
        if (!s.points.empty()) layer.points.add(s.points.begin, s.points.end);
        if (!s.polylines.empty()) layer.polylines.add(s.polylines.begin, s.polylines.end);
        layer.cuts.insert(layer.cuts.end(), s.cuts.begin(), s.cuts.end());
      }
      if (s.labelCount != 0) {
        labels_.add(s.labels.begin, s.labels.end);
        labelCount_ += s.labelCount;
        labelBytes_ += s.labelBytes;
      }
    }
    if (!b.open) pending_ = b.tail;
    d_.points += b.points;
    d_.polylines += b.polylines;
    d_.labels += b.labels;
    for (int i = 0; i < 3; ++i) {
      d_.low[i] = std::min(d_.low[i], b.low[i]);
      d_.high[i] = std::max(d_.high[i], b.high[i]);
      lowFixed_[i] = std::min(lowFixed_[i], b.lowFixed[i]);
      highFixed_[i] = std::max(highFixed_[i], b.highFixed[i]);
    }
    lines_ += b.lines;
    fileEnd_ = item.start + static_cast<std::int64_t>(item.size);
  }

  DxfSurvey finish() {
    endGroup();
    endLabels();
    // The short decimals' box joins the others': the quotient of two exact
    // doubles, correctly rounded, is the value the text reads as (a "-0.0"
    // counts as 0 here, the same box).
    for (int i = 0; i < 3; ++i) {
      if (lowFixed_[i] > highFixed_[i]) continue;
      d_.low[i] = std::min(d_.low[i], static_cast<double>(lowFixed_[i]) / kFixedScale);
      d_.high[i] = std::max(d_.high[i], static_cast<double>(highFixed_[i]) / kFixedScale);
    }
    if (!d_.layers.empty()) d_.layers.back().end = std::max(fileEnd_, d_.layers.back().begin);
    if (!textError_.empty()) throw Failure{textError_};
    return std::move(d_);
  }

 private:
  // Points before any layer line go to the layer "0".
  DxfLayerInfo& current() {
    if (d_.layers.empty()) d_.layers.push_back(layerAt("0", 7, 0));
    return d_.layers.back();
  }

  void endGroup() {
    if (pending_.size != 0) {
      DxfLayerInfo& layer = current();
      countGroup(pending_, layer.points, layer.polylines, d_.points, d_.polylines);
    }
    pending_ = GroupPiece{};
  }

  // The labels seen since the last layer line belong to the layer that their
  // groups ended in, the last one.
  void endLabels() {
    if (labelCount_ == 0) return;
    DxfLayerInfo& layer = d_.layers.back();
    layer.labels = labels_;
    layer.labelCount = labelCount_;
    layer.labelBytes = labelBytes_;
    labels_ = DxfSpan{};
    labelCount_ = 0;
    labelBytes_ = 0;
  }

  const std::string& source_;
  DxfSurvey d_;
  GroupPiece pending_;  // the group the blocks so far leave open
  DxfSpan labels_;      // of the labelled lines since the last layer line
  std::size_t labelCount_ = 0;
  std::size_t labelBytes_ = 0;
  std::string textError_;
  std::array<std::int64_t, 3> lowFixed_;
  std::array<std::int64_t, 3> highFixed_;
  long lines_ = 0;
  std::int64_t fileEnd_ = 0;
};

}  // namespace

void stopDxfPasses() {
  stopRequested.store(true, std::memory_order_relaxed);
}

bool dxfPassesStopped() {
  return stopRequested.load(std::memory_order_relaxed);
}

DxfSurvey surveyDxfInput(LineSource& in, const std::string& source, unsigned threads) {
  const unsigned workers = workerCount(threads);
  InOrder<SurveyItem> blocks(workers, workers + 2, [&source](SurveyItem& item) {
    surveyBlock(item.text.data(), item.size, item.start, source, item.survey);
  });
  SurveyMerge merge(source);
  for (;;) {
    throwIfStopped();
    if (blocks.full()) {
      if (const SurveyItem* done = blocks.take()) merge.add(*done);
    }
    SurveyItem& item = blocks.next();
    if (!in.nextLines(item.text, item.size, item.start)) break;
    blocks.handOut();
  }
  // A read that Ctrl-C cut short ends the loop too.
  throwIfStopped();
  while (const SurveyItem* item = blocks.take()) merge.add(*item);
  return merge.finish();
}

namespace {

// Labelled points of one layer held until its points and polylines are out,
// up to this much; a layer with more is read once more for them.
constexpr std::size_t kHeldLabelBytes = std::size_t{16} << 20;

// What one reading of a layer's lines writes: its lone points, its
// polylines, and (labels given) its labelled points collected for later.
struct RangeJob {
  bool points = false;
  bool polylines = false;
  bool labels = false;
  int layer = 0;
};

// Formats the entities of the whole lines in [data, data + size) into batch,
// the labelled points into labels when the job collects them. The lines
// begin with a group of points and end with one (or a range's end): the
// cuts of the survey. Eight bytes after the end must be readable.
void formatLines(const char* data, std::size_t size, const RangeJob& job,
                 peltools::DxfEntityBatch& batch, std::vector<peltools::PelVec3d>& labels) {
  std::size_t n = 0;  // points of the group so far
  // Made once and refilled: a point per line would build and drop a label.
  peltools::PelVec3d first;
  peltools::PelVec3d vertex;
  bool firstLabelled = false;
  const auto groupEnd = [&] {
    if (n == 1 && job.points && !firstLabelled) batch.addPoint(first, job.layer);
    if (n >= 2 && job.polylines) batch.endPolyline();
    n = 0;
  };
  const char* p = data;
  const char* const end = data + size;
  while (p != end) {
    const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    const char* const lineEnd = nl != nullptr ? static_cast<const char*>(nl) : end;
    const Words w = splitLine(std::string_view(p, static_cast<std::size_t>(lineEnd - p)));
    p = lineEnd == end ? end : lineEnd + 1;
    if (w.count == 0) {
      groupEnd();
      continue;
    }
    const bool labelled = w.count > 3;
    if (labelled && job.labels) {
      labels.push_back(pointOf(w));
      labels.back().label = labelOf(w);
    }
    if (n++ == 0) {
      firstLabelled = labelled;
      if ((job.points && !labelled) || job.polylines) readCoordinates(w, first);
      continue;
    }
    if (!job.polylines) continue;
    if (n == 2) {
      batch.beginPolyline(job.layer);
      batch.addVertex(first);
    }
    readCoordinates(w, vertex);
    batch.addVertex(vertex);
  }
  groupEnd();
}

// One part of a range: its lines, and what they became.
struct Part {
  std::vector<char> text;  // the lines, kSlack readable bytes after them
  std::size_t size = 0;
  peltools::DxfEntityBatch batch;
  std::vector<peltools::PelVec3d> labels;
};

// Reads the lines of a range part by part, in order, has threads format
// the parts at once, and writes them in order: the same entities in the same
// order as one reading of the whole range. The calling thread reads and
// writes, so the file is read, formatted and written at the same time.
class PartPipeline {
 public:
  PartPipeline(LineSource& in, peltools::DxfStreamWriter& writer, unsigned workers)
      : in_(in), writer_(writer), parts_(workers, workers + 2, [this](Part& part) {
          formatLines(part.text.data(), part.size, job_, part.batch, part.labels);
        }) {
    for (std::size_t i = 0; i < parts_.depth(); ++i) {
      Part& part = parts_.slot(i);
      part.batch = writer.makeBatch();
      // Scan text becomes about twice as many bytes of DXF.
      part.batch.reserve(static_cast<std::size_t>(kCutEvery) * 5 / 2);
    }
  }

  // The range [begin, end) cut at the cuts inside it; its labelled points
  // appended to labels when the job collects them. False on a read error.
  bool run(std::int64_t begin, std::int64_t end, const std::vector<std::int64_t>& cuts,
           const RangeJob& job, std::vector<peltools::PelVec3d>& labels) {
    job_ = job;  // no part is out between runs
    std::int64_t from = begin;
    auto cut = std::upper_bound(cuts.begin(), cuts.end(), begin);
    bool ok = true;
    while (from < end) {
      throwIfStopped();
      const std::int64_t to = cut != cuts.end() && *cut < end ? *cut++ : end;
      if (parts_.full()) {
        if (Part* done = parts_.take()) write(*done, labels);
      }
      Part& part = parts_.next();
      const auto size = static_cast<std::size_t>(to - from);
      part.text.resize(size + kSlack);
      std::memset(part.text.data() + size, 0, kSlack);
      part.size = size;
      if (!in_.read(from, size, part.text.data())) {
        ok = false;
        break;
      }
      parts_.handOut();
      from = to;
    }
    // What was handed out is taken back; written only while all went well.
    while (Part* part = parts_.take()) {
      if (ok) {
        write(*part, labels);
      } else {
        part->batch.clear();
        part->labels.clear();
      }
    }
    return ok;
  }

 private:
  void write(Part& part, std::vector<peltools::PelVec3d>& labels) {
    writer_.addBatch(part.batch);
    part.batch.clear();
    std::move(part.labels.begin(), part.labels.end(), std::back_inserter(labels));
    part.labels.clear();
  }

  LineSource& in_;
  peltools::DxfStreamWriter& writer_;
  RangeJob job_;
  InOrder<Part> parts_;
};

}  // namespace

bool writeDxfEntities(LineSource& in, const DxfSurvey& survey, peltools::DxfStreamWriter& writer,
                      double labelHeight, unsigned threads) {
  std::size_t mostCuts = 0;
  for (const DxfLayerInfo& layer : survey.layers) mostCuts = std::max(mostCuts, layer.cuts.size());
  // Threads only where there are parts to share.
  PartPipeline pipeline(in, writer, mostCuts == 0 ? 0 : workerCount(threads));
  for (std::size_t i = 0; i < survey.layers.size(); ++i) {
    const DxfLayerInfo& layer = survey.layers[i];
    const int id = static_cast<int>(i);
    const bool points = !layer.points.empty();
    const bool polylines = !layer.polylines.empty();
    const bool together = !points || !polylines || layer.points.end <= layer.polylines.begin;
    const bool holdLabels =
        layer.labelCount != 0 &&
        layer.labelBytes + layer.labelCount * sizeof(peltools::PelVec3d) <= kHeldLabelBytes;
    std::vector<peltools::PelVec3d> labels;

    if (together) {
      // One reading for everything (the usual case): the lone points, the
      // polylines after them, the labelled points kept for the end.
      if ((points || polylines || holdLabels) &&
          !pipeline.run(layer.begin, layer.end, layer.cuts,
                        RangeJob{points, polylines, holdLabels, id}, labels)) {
        return false;
      }
    } else if (!pipeline.run(layer.points.begin, layer.points.end, layer.cuts,
                             RangeJob{true, false, false, id}, labels) ||
               !pipeline.run(layer.polylines.begin, layer.polylines.end, layer.cuts,
                             RangeJob{false, true, false, id}, labels)) {
      return false;
    }

    if (together && holdLabels) {
      for (const peltools::PelVec3d& p : labels) writer.addLabelledPoint(p, id, labelHeight);
      continue;
    }
    // Labelled points, lone or vertices, in the order of the file.
    if (layer.labelCount != 0 && !scanRange(
                                     in, layer.labels.begin, layer.labels.end,
                                     [&](const Words& w) {
                                       if (w.count <= 3) return;
                                       peltools::PelVec3d p = pointOf(w);
                                       p.label = labelOf(w);
                                       writer.addLabelledPoint(p, id, labelHeight);
                                     },
                                     [] {})) {
      return false;
    }
  }
  return true;
}

}  // namespace peltool
