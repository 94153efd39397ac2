// Sets the process locale for one test and restores the previous one.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace peltools::test {

class ScopedLocale {
 public:
  /// name: "C", "C.UTF-8", "de_DE.ISO-8859-1", ...  ok() tells whether the
  /// system knows it; tests skip themselves when it does not.
  explicit ScopedLocale(const char* name, int category = LC_ALL) : category_(category) {
    const char* old = std::setlocale(category_, nullptr);
    previous_ = old != nullptr ? old : "C";
    ok_ = std::setlocale(category_, name) != nullptr;
  }
  ~ScopedLocale() { std::setlocale(category_, previous_.c_str()); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

  bool ok() const { return ok_; }

 private:
  int category_;
  std::string previous_;
  bool ok_ = false;
};

}  // namespace peltools::test

/// Sets the locale for the rest of the scope or skips the test.
#define PELTOOLS_USE_LOCALE(name)                       \
  ::peltools::test::ScopedLocale peltoolsLocale_(name); \
  if (!peltoolsLocale_.ok()) GTEST_SKIP() << "locale " << (name) << " missing"
