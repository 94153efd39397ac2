// Table of a host's error codes and their message texts.
#pragma once

#include <peltools/Export.h>

#include <map>
#include <string>

/// Maps integer error codes to message texts that the table owns.
///
/// A host defines its codes in runs with Def and asks for a text with
/// operator(). Codes without an entry answer "?". The table takes no locks:
/// it must not be changed while another thread reads or changes it.
class PELTOOLS_API AppErrors {
 public:
  /// An empty table.
  AppErrors();
  /// A table with copies of all of other's entries; it does not depend on
  /// other afterwards.
  AppErrors(const AppErrors& other);
  /// Replaces every entry with a copy of other's; self-assignment changes
  /// nothing.
  AppErrors& operator=(const AppErrors& other);
  virtual ~AppErrors();

  /// Defines a run of consecutive codes from `first` on: texts[i] (narrow,
  /// code-page text, copied) becomes the text of first + i. The run ends at
  /// the first null pointer or empty text, with true. When a code of the run
  /// already has an entry, Def stops with false: that entry keeps its text
  /// and the codes defined before it in this call stay defined. A run that
  /// would go past the largest int stops there with false.
  ///   Def(100, {"a", "b", nullptr}) => true; 100 => "a", 101 => "b"
  ///   Def(100, {"", "x", nullptr}) => true, defines nothing
  ///   Def(100, nullptr) => true, defines nothing
  ///   then Def(99, {"z", "y", nullptr}) => false; 99 => "z", 100 => "a"
  bool Def(int first, const char* const texts[]);

  /// The text of code, or "?" when code has no entry. The pointer stays valid
  /// until this entry is replaced or removed (assignment to the table or its
  /// destruction).   100 => "a";   7 => "?".
  const char* operator()(int code) const;

  /// code itself; the table is not consulted.   42 => 42.
  int operator[](int code) const;

 private:
  std::map<int, std::string> texts_;
};
