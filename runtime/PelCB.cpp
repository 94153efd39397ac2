// PelCB: the callback hub, and its walks over the list that stay safe when a
// callback changes the list.
#include <peltools/PelCB.h>

#include <cstddef>

PelCB::PelCB() = default;

PelCB::PelCB(const PelCB& other) = default;

PelCB& PelCB::operator=(const PelCB& other) = default;

PelCB::~PelCB() = default;

void PelCB::InstallCallback(Callback callback) {
  callbacks_.push_back(callback);
}

void PelCB::RemoveCallbacks() {
  callbacks_.clear();
}

// Both walks index the list and re-check its size on every step, and stop at
// the length the list had when the notification began: a callback that
// installs or removes callbacks on this hub then cannot make the walk read
// freed storage or run forever.
void PelCB::CbAll(int a, int b, const char* s1, const char* s2) {
  const std::size_t count = callbacks_.size();
  for (std::size_t i = 0; i < count && i < callbacks_.size(); ++i) {
    if (callbacks_[i] != nullptr) callbacks_[i](a, b, s1, s2);
  }
}

int PelCB::CbBreak(int a, int b, const char* s1, const char* s2) {
  const std::size_t count = callbacks_.size();
  for (std::size_t i = 0; i < count && i < callbacks_.size(); ++i) {
    if (callbacks_[i] == nullptr) continue;
    const int result = callbacks_[i](a, b, s1, s2);
    if (result != 0) return result;
  }
  return 0;
}
