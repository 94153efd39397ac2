// Case-insensitive comparisons of the ASCII words of the protocol (commands,
// facts, algorithm names), independent of the host's locale.
#pragma once

#include <cstddef>
#include <string_view>

namespace nsFTP::ascii {

inline char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

inline bool StartsNoCase(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && EqualsNoCase(text.substr(0, start.size()), start);
}

}  // namespace nsFTP::ascii
