#include <peltools/Manuf.h>

#include <optional>

namespace peltools {

namespace {

std::optional<std::string>& hostAnonymousPassword() {
  static std::optional<std::string> value;
  return value;
}

}  // namespace

std::string AnonymousFtpPassword() {
  if (const auto& set = hostAnonymousPassword()) return *set;
  return "anonymous@";
}

void SetAnonymousFtpPassword(const std::string& password) {
  hostAnonymousPassword() = password;
}

}  // namespace peltools
