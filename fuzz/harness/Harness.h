// Shared pieces of the fuzz harnesses: a reader that takes parameters from the
// front of the input, and the list of broken invariants a run collects.
//
// A harness is a plain function `void Run(const std::uint8_t*, std::size_t,
// Findings&)`. The libFuzzer main aborts on the first run that records a
// finding; the regression tests run the same function on saved inputs and
// expect no finding. Crashes, leaks and undefined behaviour are left to the
// sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace peltools::fuzz {

/// Broken invariants of one run, in the order they were seen.
class Findings {
 public:
  /// Records message when ok is false; returns ok.
  bool Check(bool ok, std::string_view message) {
    if (!ok) messages_.emplace_back(message);
    return ok;
  }
  bool Empty() const { return messages_.empty(); }
  const std::vector<std::string>& Messages() const { return messages_; }
  /// All messages, one per line.
  std::string Text() const {
    std::string text;
    for (const std::string& m : messages_) text += m + "\n";
    return text;
  }

 private:
  std::vector<std::string> messages_;
};

/// Consumes an input from the front. Past the end every read gives zeros and
/// empty texts, so a harness never has to test for short inputs.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t Left() const { return size_ - pos_; }
  bool AtEnd() const { return pos_ >= size_; }

  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  bool Bit() { return (Byte() & 1) != 0; }
  std::uint16_t Unit() {
    const std::uint16_t low = Byte();
    return static_cast<std::uint16_t>(low | (Byte() << 8));
  }

  /// A length byte, then at most that many bytes.
  std::string Text() { return Bytes(Byte()); }
  /// At most n bytes.
  std::string Bytes(std::size_t n) {
    const std::size_t take = n < Left() ? n : Left();
    std::string text(reinterpret_cast<const char*>(data_ + pos_), take);
    pos_ += take;
    return text;
  }
  /// Everything that is left.
  std::string Rest() { return Bytes(Left()); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

/// The libFuzzer side: aborts with the findings so that the input is saved.
inline void AbortOnFindings(const Findings& findings, const char* target) {
  if (findings.Empty()) return;
  std::fprintf(stderr, "%s: broken invariant:\n%s", target, findings.Text().c_str());
  std::abort();
}

}  // namespace peltools::fuzz
