// AppErrors: the table of a host's error codes and their texts.
#include <peltools/AppErrors.h>

#include <climits>

AppErrors::AppErrors() = default;

AppErrors::AppErrors(const AppErrors& other) = default;

AppErrors& AppErrors::operator=(const AppErrors& other) = default;

AppErrors::~AppErrors() = default;

bool AppErrors::Def(int first, const char* const texts[]) {
  if (texts == nullptr) return true;  // an empty run
  for (long long i = 0;; ++i) {
    const char* text = texts[i];
    if (text == nullptr || *text == '\0') return true;
    // Codes are ints: a run that would step past INT_MAX cannot be stored,
    // and computing first + i in int there would overflow.
    const long long code = static_cast<long long>(first) + i;
    if (code > INT_MAX) return false;
    if (!texts_.try_emplace(static_cast<int>(code), text).second) return false;
  }
}

const char* AppErrors::operator()(int code) const {
  const auto it = texts_.find(code);
  if (it == texts_.end()) return "?";
  return it->second.c_str();
}

int AppErrors::operator[](int code) const {
  return code;
}
