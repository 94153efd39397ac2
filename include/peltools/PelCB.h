// Callback hub: a list of plain functions that one notification calls in turn.
#pragma once

#include <peltools/Export.h>

#include <vector>

/// Holds plain callback functions in the order they were installed and calls
/// them with one notification. The hub passes the two numbers and the two
/// texts through unchanged; their meaning belongs to the code that raises the
/// notification. The hub does not own the functions and takes no locks.
class PELTOOLS_API PelCB {
 public:
  /// A callback: (a, b, s1, s2) => result. The texts are the notifier's own
  /// pointers, valid for the duration of the call only.
  using Callback = int (*)(int a, int b, const char* s1, const char* s2);

  /// No callbacks.
  PelCB();
  /// The same callbacks as other, in the same order; later installs into
  /// either hub do not reach the other.
  PelCB(const PelCB& other);
  /// The list becomes a copy of other's.
  PelCB& operator=(const PelCB& other);
  /// Frees the list; calls nothing.
  virtual ~PelCB();

  /// Appends callback to the end of the list. Duplicates are kept (and called
  /// once per installation). A null callback is kept in the list but never
  /// called.
  void InstallCallback(Callback callback);

  /// Empties the list.
  void RemoveCallbacks();

  /// Calls every callback in list order with (a, b, s1, s2); results are
  /// ignored.   [F, G, H] => F, G and H called.
  void CbAll(int a, int b, const char* s1, const char* s2);

  /// Calls the callbacks in list order with (a, b, s1, s2) until one returns
  /// non-zero, and returns that value; 0 when all returned 0 or the list is
  /// empty.   [F=0, G=5, H] => 5, H not called;   [] => 0.
  int CbBreak(int a, int b, const char* s1, const char* s2);

 private:
  std::vector<Callback> callbacks_;
};
