// FileName editing in random sequences: each step takes an operation and its
// arguments from the input and applies it to one path value (and now and then
// to a copy), with texts of every argument form, nulls included. The file
// system is never touched. Returned pointers are read whole, so a dangling or
// unterminated one shows up under the address sanitizer.
#pragma once

#include <peltools/FileName.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "fuzz/harness/Harness.h"

namespace peltools::fuzz {

namespace filename_detail {

// Bytes 0xF0 to 0xFF stand for units that path code must survive: surrogate
// halves, a zero unit, non-ASCII letters with odd case rules, separators.
inline wchar_t UnitOf(unsigned char b) {
  // The index is b - 0xF0, so 0xF5 yields the zero unit and 0xF6 a backslash. The bytes 0xF0 0xF1
  // in sequence form a whole surrogate pair; either one alone leaves an unpaired half.
  static const wchar_t special[16] = {0xD83D, 0xDE00, 0x20AC, 0x00E4, 0xFFFF, 0x0000,
                                      L'\\',  L'/',   L':',   L'.',   L' ',   L'\t',
                                      0x3000, 0x0130, 0x212A, 0xFEFF};
  return b >= 0xF0 ? special[b - 0xF0] : static_cast<wchar_t>(b);
}

// Gives one unit per byte and keeps embedded zeros, so the string form of an argument can be
// longer than what its c_str() form shows.
inline std::wstring Wide(const std::string& bytes) {
  std::wstring w;
  for (const char c : bytes) w.push_back(UnitOf(static_cast<unsigned char>(c)));
  return w;
}

// The path rules written out plainly, for comparing results with.
inline std::wstring Slashed(std::wstring p) {
  for (wchar_t& c : p)
    if (c == L'\\') c = L'/';
  return p;
}
inline std::wstring UpTo(const std::wstring& p, std::size_t end) {
  return p.substr(0, end);
}
// Models what a reader of a C string sees. Without a zero, find gives npos and substr returns the
// whole text.
inline std::wstring FirstZero(const std::wstring& p) {
  return p.substr(0, p.find(L'\0'));
}
// Only ASCII white space counts; the wide space 0x3000 from UnitOf must survive trimming.
inline bool TrimUnit(wchar_t c) {
  return c == L' ' || (c >= 0x09 && c <= 0x0D);
}
inline std::wstring Trimmed(const std::wstring& p) {
  std::size_t b = 0;
  while (b < p.size() && TrimUnit(p[b])) ++b;
  // The end stops at b, so an all-blank path gives an empty string instead of a negative length.
  std::size_t e = p.size();
  while (e > b && TrimUnit(p[e - 1])) --e;
  return p.substr(b, e - b);
}
// Replaces from left to right without overlap and never rescans inserted text: "aaa" with "aa" to
// "b" gives "ba".
inline std::wstring Replaced(const std::wstring& p, const std::wstring& from,
                             const std::wstring& to) {
  // An empty pattern would match at i forever, because i would not advance.
  if (from.empty()) return p;
  std::wstring out;
  std::size_t i = 0;
  for (std::size_t at = p.find(from); at != std::wstring::npos; at = p.find(from, i)) {
    out += p.substr(i, at - i) + to;
    i = at + from.size();
  }
  return out + p.substr(i);
}
// Folds A to Z only, independent of the locale, so 0x0130 and 0x212A compare as themselves.
inline wchar_t AsciiLower(wchar_t c) {
  return c >= L'A' && c <= L'Z' ? c + (L'a' - L'A') : c;
}
inline bool EndsWithIgnoringCase(const std::wstring& str, const std::wstring& suffix) {
  // The text must be strictly longer than the suffix: "a.TXT" ends with ".txt", but ".txt" alone
  // does not.
  if (str.empty() || suffix.empty() || str.size() <= suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i)
    if (AsciiLower(str[str.size() - suffix.size() + i]) != AsciiLower(suffix[i])) return false;
  return true;
}
// After Normalize: no backslash, no "/./", and a "//" only where collapsing
// stopped, at index 0 or 1.
inline bool LooksNormalised(const std::wstring& p) {
  // find returns the leftmost pair: "a//b" gives 1 and passes, "ab//c" gives 2 and fails.
  const std::size_t doubled = p.find(L"//");
  return p.find(L'\\') == std::wstring::npos && p.find(L"/./") == std::wstring::npos &&
         (doubled == std::wstring::npos || doubled <= 1);
}

// Paths grow with every append; a bound keeps each run fast without hiding
// anything the editing rules do.
constexpr std::size_t kMaxPath = 4096;

}  // namespace filename_detail

// The input alone decides the steps. Cases with a plain rule work out the expected value from the
// state before the call; the others only exercise the member and rely on the checks after the
// switch.
inline void RunFileNameOps(const std::uint8_t* data, std::size_t size, Findings& findings) {
  using filename_detail::Wide;
  using pelsdll::FileName;
  ByteReader in(data, size);
  FileName path;
  // Starts non-empty so that appending or swapping has real text to work with before case 45 first
  // overwrites it.
  FileName other(L"C:/data/scans/a.txt");

  for (int step = 0; step < 96 && !in.AtEnd(); ++step) {
    // These values are read on every step, even when the operation ignores them. Changing the read
    // order or the case numbers changes what an existing input does.
    const unsigned op = in.Byte();
    const std::string a = in.Text();
    const bool flag = in.Bit();
    const std::wstring wa = Wide(a);
    // A null pointer argument now and then, where the member takes one.
    const char* ca = (op & 0x80) != 0 ? nullptr : a.c_str();
    // The top bit also takes part in op % 48, yet every case is reachable both ways: 2 selects
    // case 2 with a pointer, 146 selects it with null. Both pointers borrow from a and wa, which
    // live until the step ends.
    const wchar_t* wca = (op & 0x80) != 0 ? nullptr : wa.c_str();

    switch (op % 48) {
      case 0:
        path.Set(a);
        break;
      case 1:
        path.Set(wa);
        break;
      case 2:
        path.Set(ca);
        break;
      case 3:
        path.Set(wca);
        break;
      case 4:
        path = a;
        break;
      case 5:
        path = wa;
        break;
      case 6:
        path = ca;
        break;
      case 7:
        path = wca;
        break;
      case 8:
        path = FileName(a);
        break;
      case 9:
        path += a;
        break;
      case 10:
        path += wa;
        break;
      case 11:
        path += ca;
        break;
      case 12:
        path += wca;
        break;
      case 13:
        path += other;
        break;
      case 14:
        path.slash();
        break;
      case 15:
        path.Normalize();
        findings.Check(filename_detail::LooksNormalised(path.WString()), "Normalize result");
        break;
      case 16: {
        // Taken before the call because trim edits the path in place; the returned pointer must
        // then be the path's own buffer.
        const std::wstring expected = filename_detail::Trimmed(path.WString());
        const wchar_t* result = path.trim();
        findings.Check(path.WString() == expected && result == path.w_str(), "trim result");
        break;
      }
      case 17:
        flag ? path.AddName(wa) : path.AddName(a);
        break;
      case 18:
        flag ? path.AddPath(wca) : path.AddPath(ca);
        break;
      case 19:
        flag ? path.AddPath(wa) : path.AddPath(a);
        break;
      case 20:
        // Null can reach only the narrow branch here, since the wide one passes a string.
        flag ? path.AddExt(wa) : path.AddExt(ca);
        break;
      case 21:
        flag ? path.InsertPath(wa) : path.InsertPath(a);
        break;
      case 22:
        flag ? path.InsertPath(wca) : path.InsertPath(ca);
        break;
      case 23:
        flag ? path.RelPath(wa) : path.RelPath(a);
        break;
      case 24:
        flag ? path.RemoveExt(wa) : path.RemoveExt(ca);
        break;
      case 25: {
        // A copy, not a reference, as the call changes the path. The last dot counts even inside a
        // folder name: "a.b/c" becomes "a".
        const std::wstring before = path.WString();
        const std::size_t dot = before.rfind(L'.');
        const bool removed = path.RemoveExt();
        findings.Check(removed == (dot != std::wstring::npos) &&
                           path.WString() == (removed ? before.substr(0, dot) : before),
                       "RemoveExt() result");
        break;
      }
      case 26: {
        std::wstring ext = L"old";
        path.RemoveExtFull(ext);
        break;
      }
      case 27:
        flag ? path.ReplaceExt(wca) : path.ReplaceExt(a);
        break;
      case 28: {
        // Separators are unified first, so "C:\a\b" must become "C:/a". With no separator the call
        // returns false and leaves the path empty, unlike RemovePath, which keeps the text.
        const std::wstring before = filename_detail::Slashed(path.WString());
        const std::size_t slash = before.rfind(L'/');
        const bool removed = path.RemoveName();
        findings.Check(removed == (slash != std::wstring::npos) &&
                           path.WString() == (removed ? before.substr(0, slash) : L""),
                       "RemoveName result");
        break;
      }
      case 29: {
        const std::wstring before = filename_detail::Slashed(path.WString());
        const std::size_t slash = before.rfind(L'/');
        const bool removed = path.RemovePath();
        findings.Check(removed == (slash != std::wstring::npos) &&
                           path.WString() == (removed ? before.substr(slash + 1) : before),
                       "RemovePath result");
        break;
      }
      case 30: {
        const std::wstring to = Wide(in.Text());
        const std::wstring expected = filename_detail::Replaced(path.WString(), wa, to);
        const wchar_t* result = path.Replace(wa, to);
        findings.Check(path.WString() == expected && result == path.w_str(), "Replace result");
        break;
      }
      case 31: {
        const std::string to = in.Text();
        const char* result = path.Replace(a, to);
        // The path size is measured after the call, so the bound follows the replaced text.
        findings.Check(result != nullptr && std::strlen(result) <= 4 * path.WString().size() + 4,
                       "narrow Replace result");
        break;
      }
      case 32:
        // Only one branch runs, so a single extra bit is consumed either way.
        flag ? path.SetDrive(wca, in.Bit()) : path.SetDrive(ca, in.Bit());
        break;
      case 33: {
        const std::wstring& p = path.WString();
        // Any unit before the colon counts as a drive, so "1:x" has one too.
        const bool drive = p.size() >= 2 && p[1] == L':';
        findings.Check(path.HasDrive() == drive, "HasDrive result");
        findings.Check(path.GetDrive() == (drive ? p.substr(0, 1) + L":" : L""), "GetDrive result");
        break;
      }
      case 34: {
        const std::wstring& p = path.WString();
        const bool absolute =
            !p.empty() && (p[0] == L'/' || p[0] == L'\\' || (p.size() >= 2 && p[1] == L':'));
        findings.Check(path.IsAbs() == absolute, "IsAbs result");
        break;
      }
      case 35: {
        const std::wstring& p = path.WString();
        const std::size_t dot = p.rfind(L'.');
        // Everything after the last dot, separators included: "a.b/c" gives "b/c", and a trailing
        // dot gives an empty text.
        const std::wstring expected = dot == std::wstring::npos ? L"" : p.substr(dot + 1);
        findings.Check(std::wstring(path.getExtW()) == filename_detail::FirstZero(expected),
                       "getExtW result");
        break;
      }
      case 36:
        findings.Check(
            path.getExtC() != nullptr && std::strlen(path.getExtC()) <= 3 * path.WString().size(),
            "getExtC");
        break;
      case 37:
        flag ? path.endsWith(wca) : path.endsWith(ca);
        break;
      case 38:
        flag ? path.endsWith(wa) : path.endsWith(a);
        break;
      case 39: {
        findings.Check(FileName::endsWith(path.WString(), wa) ==
                           filename_detail::EndsWithIgnoringCase(path.WString(), wa),
                       "static endsWith result");
        (void)FileName::endsWith(a, in.Text());
        (void)FileName::endsWith(path.WString(), a);
        break;
      }
      case 40:
        // Equality means String() holds no zero byte, even when the wide path contains a zero
        // unit.
        findings.Check(path.c_str() != nullptr && std::strlen(path.c_str()) == path.String().size(),
                       "c_str and String");
        break;
      case 41:
        path.makeLower();
        break;
      case 42:
        // Casting both branches to void discards the result and spares the two overloads from
        // sharing a return type.
        flag ? (void)path.icmp(ca) : (void)path.icmp(wca);
        break;
      case 43:
        flag ? (void)path.icmp(a) : (void)path.icmp(wa);
        break;
      case 44: {
        const bool same = path == path;
        findings.Check(same, "a path equals itself");
        (void)(path == ca);
        (void)(path == wca);
        (void)(path != a);
        (void)(path != wa);
        break;
      }
      case 45: {
        const FileName copy(path);
        findings.Check(copy == path, "a copy equals its source");
        other = path;
        // copy is a separate object, so this assigns equal text without being a self-assignment.
        path = copy;
        break;
      }
      case 46:
        std::swap(path, other);
        break;
      case 47:
        path.clear();
        break;
    }

    findings.Check(path.length() == static_cast<int>(path.WString().size()), "length()");
    // Less is allowed because wcslen stops at an embedded zero, while the size counts past it.
    findings.Check(std::wcslen(path.w_str()) <= path.WString().size(), "w_str() terminated");
    // Applied after the checks, so one step may exceed the bound briefly. Without it, case 45
    // followed by case 13 doubles the path, up to 48 times in 96 steps.
    if (path.WString().size() > filename_detail::kMaxPath) path.clear();
    // other needs the same bound, since a swap can hand it a long path that a later append would
    // add back.
    if (other.WString().size() > filename_detail::kMaxPath) other.clear();
  }
}

}  // namespace peltools::fuzz
