// Command-line arguments of peltool: positional words and --options.
#pragma once

#include <charconv>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace peltool {

/// Exit statuses of peltool, as --help and the README name them.
enum Status : int {
  kOk = 0,
  kFailed = 1,         // the work failed: bad input, a local file, a transfer
  kUsage = 2,          // bad command line
  kNoConnection = 3,   // no such host, connection refused, no answer
  kLoginRefused = 4,   // the server refused the user or the password
  kRemoteMissing = 5,  // the remote file or folder does not exist
  kInterrupted = 130,  // Ctrl-C (128 + SIGINT, as shells report it)
};

/// Thrown for bad command lines and bad input; main prints "peltool: <what>"
/// on standard error and exits with status (kUsage, kFailed or another).
struct Failure {
  std::string message;
  int status = kFailed;
  /// A lost connection or a time-out: another attempt may succeed.
  bool retry = false;
};

/// Splits argv into positional words and options. Options named in
/// `valued` take the next word (or the text after "="); the others are flags.
/// "--" ends the options. An option that is neither is a usage failure.
/// The short forms -h, -o, -q and -v stand for --help, --output, --quiet and
/// --verbose; a lone "-" is a positional word (standard input or output).
class Args {
 public:
  Args(const std::vector<std::string>& words, const std::set<std::string>& valued,
       const std::set<std::string>& flags);

  bool has(const std::string& name) const { return flagsSeen.count(name) != 0; }
  std::optional<std::string> value(const std::string& name) const;
  const std::vector<std::string>& positional() const { return words; }

 private:
  std::vector<std::string> words;
  std::set<std::string> flagsSeen;
  std::map<std::string, std::string> values;
};

/// The whole of text as a decimal whole number from low to high: digits, with
/// a leading "-" for a negative one, and nothing else (no spaces, no "+").
/// Nothing when text is no such number or lies outside the range. Every
/// number of peltool's command lines and URLs (ports, time-outs, pixels,
/// decimals) goes through it, and each caller words its own message.
///   ("2121", 1, 65535) => 2121;  ("0", 1, 65535) => nothing;
///   ("99999", 1, 65535) => nothing;  ("12px", 0, 100) => nothing
std::optional<long long> wholeNumber(std::string_view text, long long low, long long high);

inline Args::Args(const std::vector<std::string>& argv, const std::set<std::string>& valued,
                  const std::set<std::string>& flags) {
  bool optionsDone = false;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& w = argv[i];
    const char* shortName = w == "-h"   ? "--help"
                            : w == "-o" ? "--output"
                            : w == "-q" ? "--quiet"
                            : w == "-v" ? "--verbose"
                                        : nullptr;
    // Other single-dash words are positional unless named as flags ("-4").
    const bool shortFlag = shortName != nullptr || flags.count(w) != 0;
    if (optionsDone || w.size() < 2 || w[0] != '-' || (w[1] != '-' && !shortFlag)) {
      words.push_back(w);
      continue;
    }
    if (w == "--") {
      optionsDone = true;
      continue;
    }
    std::string name = shortName != nullptr ? shortName : w;
    std::optional<std::string> inlineValue;
    if (auto eq = name.find('='); eq != std::string::npos) {
      inlineValue = name.substr(eq + 1);
      name.resize(eq);
    }
    if (valued.count(name) != 0) {
      if (inlineValue) {
        values[name] = *inlineValue;
      } else if (i + 1 < argv.size()) {
        values[name] = argv[++i];
      } else {
        throw Failure{"option " + name + " needs a value", kUsage};
      }
      continue;
    }
    if (flags.count(name) != 0 || name == "--help") {
      if (inlineValue) throw Failure{"option " + name + " takes no value", kUsage};
      flagsSeen.insert(name);
      continue;
    }
    throw Failure{"unknown option " + name, kUsage};
  }
}

inline std::optional<std::string> Args::value(const std::string& name) const {
  auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

inline std::optional<long long> wholeNumber(std::string_view text, long long low, long long high) {
  long long n = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, n);
  if (error != std::errc() || stop != end || n < low || n > high) return std::nullopt;
  return n;
}

}  // namespace peltool
