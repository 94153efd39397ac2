// FileName: representation, construction, comparison and path editing.
#include <peltools/FileName.h>

#include <algorithm>

#include "text/TextRules.h"

namespace pelsdll {
namespace {

using detail::fromCodePage;
using detail::fromUtf8;
using detail::fromWide;
using detail::isSeparator;

void slashText(std::wstring& s) {
  std::replace(s.begin(), s.end(), L'\\', L'/');
}

// Folders and separators are cleaned in a fixed order: backslashes first, because both later scans
// look for "/" alone, then doubled separators, then "/./".
void normalizeText(std::wstring& s) {
  slashText(s);
  // A "//" at index 0 or 1 marks a network path (or a name such as "a//b"
  // whose doubling is deliberate): every doubled separator stays. Otherwise
  // each one collapses. Nothing before the first "//" can form a new one, so
  // the scan never has to restart from the front.
  std::size_t at = s.find(L"//");
  if (at != std::wstring::npos && at >= 2) {
    // out trails in as the write position. Since at is 2 or more, s[out - 1] exists on the first
    // pass. "ab//c///d" starts at 2 and ends as "ab/c/d".
    std::size_t out = at;
    for (std::size_t in = at; in < s.size(); ++in) {
      if (s[in] == L'/' && s[out - 1] == L'/') continue;
      s[out++] = s[in];
    }
    s.resize(out);
  }
  // Replacing "/./" by "/" at i cannot make a new one before i.
  for (std::size_t i = s.find(L"/./"); i != std::wstring::npos; i = s.find(L"/./", i)) {
    // Erasing two units drops "/." and leaves the second "/" at i, so searching again from i
    // catches a run: "a/././b" becomes "a/./b", then "a/b".
    s.erase(i, 2);
  }
}

// Takes its argument by value, so the caller's path keeps its stored spelling and case.
std::wstring comparable(std::wstring s) {
  normalizeText(s);
  detail::lowerInPlace(s);
  return s;
}

// Tests for a colon in second place, not for a letter before it. "C:" and "C:x" both count.
bool hasDrive(const std::wstring& s) {
  return s.size() >= 2 && s[1] == L':';
}

// "Appending a separator": "/" unless the path is empty or ends with one.
void appendSeparator(std::wstring& s) {
  if (!s.empty() && s.back() != L'/') s.push_back(L'/');
}

bool endsWithLowered(const std::wstring& a, const std::wstring& b) {
  // a must be strictly longer than b, so a text does not end with itself: ".txt" against ".txt"
  // gives false. The size test also keeps the iterator arithmetic below inside a.
  if (a.empty() || b.empty() || a.size() <= b.size()) return false;
  return std::equal(
      b.begin(), b.end(), a.end() - static_cast<std::ptrdiff_t>(b.size()),
      [](wchar_t x, wchar_t y) { return detail::lowerUnit(x) == detail::lowerUnit(y); });
}

// Returns -1, 0 or 1. The terminators take part in the comparison, so a text that is a prefix of
// the other sorts first, and both loops stop at the first zero unit.
int compareNoCase(const std::wstring& a, const wchar_t* b) {
  const wchar_t* p = a.c_str();
  for (;; ++p, ++b) {
    const long x = detail::lowerUnit(*p);
    const long y = detail::lowerUnit(*b);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

int compareNoCase(const std::string& a, const char* b) {
  // Reading the bytes as unsigned makes those from 0x80 up sort after ASCII. Unlike the wide form,
  // the result is the difference of the bytes: "a" against "c" gives -2.
  const auto* p = reinterpret_cast<const unsigned char*>(a.c_str());
  const auto* q = reinterpret_cast<const unsigned char*>(b);
  for (;; ++p, ++q) {
    const int x = detail::lowerByte(*p);
    const int y = detail::lowerByte(*q);
    if (x != y || x == 0) return x - y;
  }
}

}  // namespace

// ---- Construction and assignment ---------------------------------------------

FileName::FileName() = default;
// Copies the path alone and normalises it; scratch_ and narrow_ start empty. Copy assignment
// differs: it takes all three strings exactly as stored.
FileName::FileName(const FileName& other) : path_(other.path_) {
  Normalize();
}
FileName::FileName(const std::wstring& path) : path_(path) {
  Normalize();
}
// A std::string is read in the code page here and in the assignment below, but as UTF-8 in Set()
// and in the editing methods. Non-ASCII text can therefore differ between the two routes.
FileName::FileName(const std::string& path) : path_(fromCodePage(path.c_str())) {
  Normalize();
}
FileName::FileName(const char* path) : path_(fromCodePage(path)) {
  Normalize();
}
FileName::FileName(const wchar_t* path) : path_(fromWide(path)) {
  Normalize();
}
FileName::~FileName() = default;

FileName& FileName::operator=(const FileName& other) {
  if (this == &other) return *this;
  path_ = other.path_;
  scratch_ = other.scratch_;
  narrow_ = other.narrow_;
  return *this;
}
// The assignments from text store it without normalising, so path_ may hold backslashes and
// doubled separators afterwards. Methods that search for "/" must call slash() first.
FileName& FileName::operator=(const std::string& path) {
  path_ = fromCodePage(path.c_str());
  return *this;
}
FileName& FileName::operator=(const std::wstring& path) {
  path_ = path;
  return *this;
}
FileName& FileName::operator=(const char* path) {
  path_ = fromCodePage(path);
  return *this;
}
FileName& FileName::operator=(const wchar_t* path) {
  path_ = fromWide(path);
  return *this;
}

// Set() is the normalising counterpart of assignment, and this form takes UTF-8.
FileName& FileName::Set(const std::string& path) {
  path_ = fromUtf8(path);
  return Normalize();
}
FileName& FileName::Set(const std::wstring& path) {
  path_ = path;
  return Normalize();
}
FileName& FileName::Set(const char* path) {
  path_ = fromCodePage(path);
  return Normalize();
}
FileName& FileName::Set(const wchar_t* path) {
  path_ = fromWide(path);
  return Normalize();
}

// ---- Access --------------------------------------------------------------------

wchar_t* FileName::w_str() {
  return path_.data();
}
const wchar_t* FileName::w_str() const {
  return path_.c_str();
}
std::wstring& FileName::WString() {
  return path_;
}
const std::wstring& FileName::WString() const {
  return path_;
}
const char* FileName::c_str() {
  return String().c_str();
}
// Converts afresh on every call, so the result follows path_, but changes made to the returned
// string do not flow back. A later conversion into narrow_ overwrites what an earlier c_str()
// pointed to.
std::string& FileName::String() {
  return PelConvert::UTF16_to_CP(path_.c_str(), narrow_);
}
// Counts wide units, which need not equal the number of bytes in c_str().
int FileName::length() const {
  return static_cast<int>(path_.size());
}
void FileName::clear() {
  path_.clear();
}

// ---- Comparison and case ---------------------------------------------------------

bool FileName::operator==(const FileName& other) const {
  return comparable(path_) == comparable(other.path_);
}
bool FileName::operator==(const std::string& other) const {
  return *this == FileName(other);
}
bool FileName::operator==(const std::wstring& other) const {
  return *this == FileName(other);
}
// A null narrow pointer equals no path, not even an empty one. The wide form below turns null into
// an empty path, which does equal an empty one.
bool FileName::operator==(const char* other) const {
  return other != nullptr && *this == FileName(other);
}
bool FileName::operator==(const wchar_t* other) const {
  return *this == FileName(other);
}
bool FileName::operator!=(const FileName& other) const {
  return !(*this == other);
}
bool FileName::operator!=(const std::string& other) const {
  return !(*this == other);
}
bool FileName::operator!=(const std::wstring& other) const {
  return !(*this == other);
}
bool FileName::operator!=(const char* other) const {
  return !(*this == other);
}
bool FileName::operator!=(const wchar_t* other) const {
  return !(*this == other);
}

// The icmp family orders the stored text without normalising it, so "a\b" and "a/b" differ here
// although operator== treats them as equal. The narrow forms compare code page bytes, the wide
// ones wide units.
int FileName::icmp(const std::string& other) {
  return icmp(other.c_str());
}
int FileName::icmp(const char* other) {
  return compareNoCase(String(), other != nullptr ? other : "");
}
int FileName::icmp(const std::wstring& other) {
  return compareNoCase(path_, other.c_str());
}
int FileName::icmp(const wchar_t* other) {
  return compareNoCase(path_, other != nullptr ? other : L"");
}

void FileName::makeLower() {
  detail::lowerInPlace(path_);
}

// ---- Joining and tidying ---------------------------------------------------------

FileName& FileName::operator+=(const FileName& other) {
  path_ += other.path_.c_str();
  return *this;
}
FileName& FileName::operator+=(const std::string& text) {
  path_ += fromUtf8(text);
  return *this;
}
FileName& FileName::operator+=(const std::wstring& text) {
  path_ += text;
  return *this;
}
FileName& FileName::operator+=(const char* text) {
  if (text != nullptr) path_ += fromCodePage(text);
  return *this;
}
FileName& FileName::operator+=(const wchar_t* text) {
  if (text != nullptr) path_ += text;
  return *this;
}

FileName& FileName::slash() {
  slashText(path_);
  return *this;
}

FileName& FileName::Normalize() {
  normalizeText(path_);
  return *this;
}

const wchar_t* FileName::trim() {
  if (path_.empty()) return path_.c_str();
  const auto first = std::find_if_not(path_.begin(), path_.end(), detail::isTrimmed);
  if (first == path_.end()) {
    path_.clear();
    return path_.c_str();
  }
  // base() turns the reverse iterator into the position just past the last kept unit, so "  a b "
  // yields "a b". A kept unit is known to exist here, hence first lies before last.
  const auto last = std::find_if_not(path_.rbegin(), path_.rend(), detail::isTrimmed).base();
  path_ = std::wstring(first, last);
  return path_.c_str();
}

// ---- Path editing: the wide forms carry the rules ---------------------------------

bool FileName::AddName(const std::wstring& name) {
  // Must come before appendSeparator(), which recognises "/" alone: "C:\dir\" would otherwise gain
  // a second separator.
  slash();
  appendSeparator(path_);
  path_ += name;
  Normalize();
  return true;
}

bool FileName::AddPath(const std::wstring& p) {
  if (p.empty()) return true;
  slash();
  // A p with its own drive cannot be nested under another folder, so it replaces the whole path.
  if (hasDrive(p)) {
    path_ = p;
    return true;
  }
  appendSeparator(path_);
  // The second argument is the start position in p: one leading separator is skipped, so "C:/dir"
  // plus "/sub" gives "C:/dir/sub". The result is not normalised, and backslashes inside p stay.
  path_.append(p, isSeparator(p.front()) ? 1 : 0);
  return true;
}

void FileName::AddExt(const std::wstring& ext) {
  // endsWith() trims path_ as a side effect, so surrounding blanks go even when no extension is
  // added. Its comparison ignores case: "a.TXT" stays as it is for ".txt".
  if (ext.empty() || endsWith(ext)) return;
  if (ext.front() != L'.') path_ += L'.';
  path_ += ext;
}

void FileName::InsertPath(const std::wstring& p) {
  if (p.empty()) {
    Normalize();
    return;
  }
  // A bare drive ("C:") is a folder without a name: p goes into it.
  if (path_.size() == 2 && path_[1] == L':') {
    AddPath(p);
    Normalize();
    return;
  }
  // Relative means no leading "/" and no drive followed by more text. Such a path simply goes
  // behind p: "b/c.txt" with "a" gives "a/b/c.txt".
  const bool relative =
      (path_.empty() || path_[0] != L'/') && !(path_.size() > 2 && path_[1] == L':');
  if (relative) {
    std::wstring front = FileName(p).path_;
    appendSeparator(front);
    path_ = front + path_;
    Normalize();
    return;
  }
  // Splits the path into folder and name on two copies, extends the folder and joins them again:
  // "C:/dir/f.txt" with "sub" becomes "C:/dir/sub/f.txt".
  FileName dir(*this);
  dir.RemoveName();
  dir.AddPath(p);
  FileName name(*this);
  name.RemovePath();
  path_ = dir.path_;
  AddName(name.path_);
  Normalize();
}

void FileName::RelPath(const std::wstring& base) {
  // The prefix must match the stored text exactly, including case and kind of separator; otherwise
  // the path stays unchanged.
  if (path_.empty() || base.empty() || path_.compare(0, base.size(), base) != 0) return;
  std::wstring rest = path_.substr(base.size());
  // "C:/a/b.txt" relative to "C:/a" leaves "/b.txt", then "b.txt". A rest that is a lone separator
  // is kept.
  if (rest.size() > 1 && isSeparator(rest.front())) rest.erase(0, 1);
  path_ = rest;
}

// ext is matched without regard to case and removed as given, so the dot goes only if ext contains
// it: "a.TXT" loses ".txt" to become "a", but "txt" leaves "a.".
bool FileName::RemoveExt(const std::wstring& ext) {
  if (path_.size() <= ext.size()) return false;
  const std::wstring tail = path_.substr(path_.size() - ext.size());
  if (compareNoCase(tail, ext.c_str()) != 0) return false;
  path_.resize(path_.size() - ext.size());
  return true;
}

bool FileName::RemoveExt() {
  const std::size_t dot = path_.rfind(L'.');
  if (dot == std::wstring::npos) return false;
  path_.resize(dot);
  return true;
}

// ext receives the dot as well, ".txt" for "a.txt", and is untouched on failure. A name whose only
// dot comes first, such as ".name", is refused, whereas RemoveExt() would empty it.
bool FileName::RemoveExtFull(std::wstring& ext) {
  const std::size_t dot = path_.rfind(L'.');
  if (dot == std::wstring::npos || dot == 0) return false;
  ext = path_.substr(dot);
  path_.resize(dot);
  return true;
}

// ext is appended as given, so the caller supplies the dot: "a.txt" with ".csv" becomes "a.csv".
// Without an old extension, ext is just added.
void FileName::ReplaceExt(const std::wstring& ext) {
  RemoveExt();
  path_ += ext;
}

// Drops the last separator along with the name. Without a separator the whole path is the name, so
// it is emptied and false tells the caller that there was no folder.
bool FileName::RemoveName() {
  slash();
  const std::size_t at = path_.rfind(L'/');
  if (at == std::wstring::npos) {
    path_.clear();
    return false;
  }
  path_.resize(at);
  return true;
}

bool FileName::RemovePath() {
  slash();
  const std::size_t at = path_.rfind(L'/');
  if (at == std::wstring::npos) return false;
  path_.erase(0, at + 1);
  return true;
}

const wchar_t* FileName::Replace(const std::wstring& from, const std::wstring& to) {
  if (from.empty()) return path_.c_str();
  std::wstring result;
  std::size_t start = 0;
  for (std::size_t at = path_.find(from); at != std::wstring::npos; at = path_.find(from, start)) {
    result.append(path_, start, at - start);
    result += to;
    // The search resumes behind the match in the old text, so inserted text is never searched:
    // replacing "a" by "aa" in "aa" ends with "aaaa".
    start = at + from.size();
  }
  result.append(path_, start, std::wstring::npos);
  path_ = std::move(result);
  return path_.c_str();
}

const char* FileName::Replace(const std::string& from, const std::string& to) {
  // Going through FileName normalises both arguments, so a backslash in either becomes "/" before
  // the wide form runs.
  Replace(FileName(from).path_, FileName(to).path_);
  return c_str();
}

void FileName::SetDrive(const wchar_t* d, bool replace) {
  if (d == nullptr || *d == L'\0') return;
  if (path_.empty()) {
    path_ = d;
    if (!isSeparator(path_.back())) path_ += L'/';
    return;
  }
  if (hasDrive(path_)) {
    // Changes the first unit alone, so "D:" on "C:/x" gives "D:/x".
    if (replace) path_[0] = d[0];
    return;
  }
  FileName withDrive;
  // withDrive is empty, so this call takes the branch above and stores "C:/" for "C:". AddPath()
  // then skips a leading separator of path_: "/x" becomes "C:/x".
  withDrive.SetDrive(d, false);
  withDrive.AddPath(path_);
  path_ = withDrive.path_;
}

void FileName::SetDrive(const char* d, bool replace) {
  if (d == nullptr) return;
  // The temporary FileName lives until the call returns, which keeps the pointer valid.
  SetDrive(FileName(d).w_str(), replace);
}

std::wstring FileName::GetDrive() {
  scratch_ = hasDrive(path_) ? path_.substr(0, 2) : std::wstring();
  return scratch_;
}

bool FileName::HasDrive() const {
  return hasDrive(path_);
}

bool FileName::IsAbs() const {
  return !path_.empty() && (isSeparator(path_[0]) || hasDrive(path_));
}

// Gives the extension without its dot, "txt" for "a.txt", or "" without a dot. The pointer refers
// to scratch_, which GetDrive() also overwrites.
const wchar_t* FileName::getExtW() {
  const std::size_t dot = path_.rfind(L'.');
  scratch_ = dot == std::wstring::npos ? std::wstring() : path_.substr(dot + 1);
  return scratch_.c_str();
}

const char* FileName::getExtC() {
  getExtW();
  // The result is UTF-8, unlike c_str(), yet shares narrow_ with it, so each call replaces the
  // other's text.
  return PelConvert::UTF16_to_UTF8(scratch_, narrow_).c_str();
}

bool FileName::endsWith(const std::wstring& s) {
  if (path_.empty()) return false;
  // Changes the stored path, not a copy, so this query is not const. The two-argument forms below
  // neither trim nor normalise.
  trim();
  return endsWithLowered(comparable(path_), comparable(s));
}

bool FileName::endsWith(const std::wstring& str, const std::wstring& suffix) {
  return endsWithLowered(str, suffix);
}

bool FileName::endsWith(const std::string& str, const std::string& suffix) {
  if (str.empty() || suffix.empty() || str.size() <= suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(),
                    str.end() - static_cast<std::ptrdiff_t>(suffix.size()), [](char x, char y) {
                      return detail::lowerByte(static_cast<unsigned char>(x)) ==
                             detail::lowerByte(static_cast<unsigned char>(y));
                    });
}

bool FileName::endsWith(const std::wstring& str, const std::string& suffix) {
  return endsWithLowered(str, fromUtf8(suffix));
}

// ---- Path editing: the other argument forms convert and forward -----------------

bool FileName::AddName(const wchar_t* name) {
  // A null pointer arrives as an empty name, which still adds a trailing separator to a non-empty
  // path.
  return AddName(fromWide(name));
}
bool FileName::AddName(const std::string& name) {
  return AddName(fromUtf8(name));
}
bool FileName::AddName(const char* name) {
  return AddName(fromCodePage(name));
}

bool FileName::AddPath(const wchar_t* p) {
  return AddPath(fromWide(p));
}
bool FileName::AddPath(const std::string& p) {
  return AddPath(fromUtf8(p));
}
bool FileName::AddPath(const char* p) {
  return AddPath(fromCodePage(p));
}

void FileName::AddExt(const wchar_t* ext) {
  AddExt(fromWide(ext));
}
void FileName::AddExt(const std::string& ext) {
  AddExt(fromUtf8(ext));
}
void FileName::AddExt(const char* ext) {
  AddExt(fromCodePage(ext));
}

void FileName::InsertPath(const wchar_t* p) {
  InsertPath(fromWide(p));
}
void FileName::InsertPath(const std::string& p) {
  InsertPath(fromUtf8(p));
}
void FileName::InsertPath(const char* p) {
  InsertPath(fromCodePage(p));
}

void FileName::RelPath(const wchar_t* base) {
  RelPath(fromWide(base));
}
void FileName::RelPath(const std::string& base) {
  RelPath(fromUtf8(base));
}
void FileName::RelPath(const char* base) {
  RelPath(fromCodePage(base));
}

bool FileName::RemoveExt(const wchar_t* ext) {
  return RemoveExt(fromWide(ext));
}
bool FileName::RemoveExt(const std::string& ext) {
  return RemoveExt(fromUtf8(ext));
}
bool FileName::RemoveExt(const char* ext) {
  return RemoveExt(fromCodePage(ext));
}

void FileName::ReplaceExt(const wchar_t* ext) {
  // The null test matters: converted to an empty text, null would make the wide form strip the
  // existing extension.
  if (ext != nullptr) ReplaceExt(std::wstring(ext));
}
void FileName::ReplaceExt(const std::string& ext) {
  ReplaceExt(fromUtf8(ext));
}
void FileName::ReplaceExt(const char* ext) {
  if (ext != nullptr) ReplaceExt(fromCodePage(ext));
}

bool FileName::endsWith(const wchar_t* s) {
  // Null returns before the wide form runs, so path_ is not trimmed in that case.
  return s != nullptr && endsWith(std::wstring(s));
}
bool FileName::endsWith(const std::string& s) {
  return endsWith(fromUtf8(s));
}
bool FileName::endsWith(const char* s) {
  return s != nullptr && endsWith(fromCodePage(s));
}

}  // namespace pelsdll
