// FileName: the library's path value, its editing rules and file-system
// operations; FilePath, getStartPath and FileList: the application folders.
//
// Encodings of text arguments (see Convert.h for the conversions):
//  - `const char*` is always code-page text (the locale's narrow encoding);
//  - `std::string` is UTF-8 in Set, operator+=, the editing members, the
//    member endsWith and the narrow-string rename, but code-page text in the
//    constructor, operator=, operator==/!=, icmp and Replace;
//  - wide text is UTF-16.
// Narrow results are code-page text, except getExtC, which is UTF-8.
//
// Windows path rules are plain string logic here: "\" and "/" both separate
// (Normalize turns "\" into "/"), a second unit ":" makes a drive ("C:"), and
// comparisons ignore ASCII case.
//
// Pointers returned by c_str, String, trim, getExtW, getExtC, Replace and
// ToShortPathName point into the object's own buffers and stay valid until the
// next call that rebuilds the same buffer, or the object's destruction. Even
// the reading members rebuild buffers: use one object from one thread at a time.
#pragma once

#include <peltools/Export.h>

#include <string>
#include <vector>

namespace pelsdll {

class PELTOOLS_API FileName {
 public:
  // ---- Construction and assignment --------------------------------------
  // The constructors normalise the path (see Normalize); operator= stores the
  // text exactly as given. Null texts give the empty path.
  //   FileName(L"C:\\data\\\\scans\\.\\a.txt") => L"C:/data/scans/a.txt"
  //   FileName f; f = "C:\\x";                  => L"C:\\x" (kept as given)

  FileName();
  /// Copies the other's path only and normalises it.
  FileName(const FileName& other);
  FileName(const std::wstring& path);
  /// Code-page text.
  FileName(const std::string& path);
  /// Code-page text; null => empty path.
  FileName(const char* path);
  /// Null => empty path.
  FileName(const wchar_t* path);
  ~FileName();

  /// Copies all three members (path and both result buffers); no normalising.
  FileName& operator=(const FileName& other);
  /// Code-page text, stored as given.
  FileName& operator=(const std::string& path);
  FileName& operator=(const std::wstring& path);
  /// Code-page text, stored as given; null => empty path.
  FileName& operator=(const char* path);
  /// Stored as given; null => empty path.
  FileName& operator=(const wchar_t* path);

  /// Replaces the path and normalises it; returns *this.
  /// UTF-8 text: Set(std::string("C:\\\xc3\xa4")) => L"C:/\u00e4".
  FileName& Set(const std::string& path);
  FileName& Set(const std::wstring& path);
  /// Code-page text; null => empty path.
  FileName& Set(const char* path);
  /// Null => empty path.
  FileName& Set(const wchar_t* path);

  // ---- Access ------------------------------------------------------------

  /// The path's wide characters (zero-terminated).
  wchar_t* w_str();
  const wchar_t* w_str() const;
  /// The path itself.
  std::wstring& WString();
  const std::wstring& WString() const;
  /// The path as code-page text, built in the narrow buffer.
  /// C locale: L"a\u00e4" => "a?".
  const char* c_str();
  /// The same conversion; returns the narrow buffer.
  std::string& String();
  /// Number of 16-bit units of the path. L"a\xd83d\xde00" => 3.
  int length() const;
  /// Empties the path (the result buffers keep their content).
  void clear();

  // ---- Comparison and case -------------------------------------------------
  // operator== normalises copies of both sides, lowers them unit by unit with
  // the runtime library's tolower and compares for equality:
  //   FileName(L"C:/Data/A.TXT") == L"c:\\data\\a.txt" => true.

  bool operator==(const FileName& other) const;
  /// Code-page text.
  bool operator==(const std::string& other) const;
  bool operator==(const std::wstring& other) const;
  /// Code-page text; null is never equal.
  bool operator==(const char* other) const;
  /// Null compares as the empty path.
  bool operator==(const wchar_t* other) const;
  bool operator!=(const FileName& other) const;
  bool operator!=(const std::string& other) const;
  bool operator!=(const std::wstring& other) const;
  bool operator!=(const char* other) const;
  bool operator!=(const wchar_t* other) const;

  /// Case-insensitive comparison without normalising either side; result
  /// below, equal to or above 0. The narrow forms take code-page text and
  /// compare bytes of the path converted to the code page (in the narrow
  /// buffer); the wide forms compare units. A null text compares as "".
  ///   L"C:/Data/A.TXT" icmp "c:/data/a.txt" => 0;  icmp "c:\\data\\a.txt" => != 0.
  int icmp(const std::string& other);
  int icmp(const char* other);
  int icmp(const std::wstring& other);
  int icmp(const wchar_t* other);

  /// Lowers every unit of the path with tolower.
  void makeLower();

  // ---- Joining and tidying ---------------------------------------------------
  // operator+= appends text without a separator and without normalising.

  /// Appends the other's path up to its first zero unit.
  FileName& operator+=(const FileName& other);
  /// UTF-8 text.
  FileName& operator+=(const std::string& text);
  FileName& operator+=(const std::wstring& text);
  /// Code-page text; null does nothing.
  FileName& operator+=(const char* text);
  /// Null does nothing.
  FileName& operator+=(const wchar_t* text);

  /// Replaces every "\" by "/"; returns *this.
  FileName& slash();
  /// slash(); collapses "//" to "/" unless the first "//" stands at index 0
  /// or 1 (network paths keep every doubled separator); replaces "/./" by "/".
  /// "..", a leading "./", a trailing "/" or "/." and the case stay.
  ///   L"ab\\\\c" => L"ab/c";   L"\\\\srv\\share\\\\d" => L"//srv/share//d";
  ///   L"a\\\\b" => L"a//b";    L"x/./y" => L"x/y".
  FileName& Normalize();
  /// Removes leading and trailing spaces and 0x09 to 0x0D; returns w_str().
  ///   L"\tname\n" => L"name";   L"   " => L"".
  const wchar_t* trim();

  // ---- Path editing ------------------------------------------------------
  // Each member takes a std::wstring or a wide text (UTF-16), a std::string
  // (UTF-8) or a narrow text (code page). A null text counts as "" except in
  // ReplaceExt (does nothing) and the member endsWith (false).
  // "Appending a separator" adds "/" unless the path is empty or ends in "/".

  /// slash(), append a separator and name, Normalize(); always true.
  ///   C:/data + scan.txt => C:/data/scan.txt;   "" + scan.txt => scan.txt;
  ///   C: + x => C:/x;   C:/data + "" => C:/data/.
  bool AddName(const std::wstring& name);
  bool AddName(const wchar_t* name);
  bool AddName(const std::string& name);
  bool AddName(const char* name);

  /// Empty p: nothing. Else slash(); p with a drive replaces the path; else
  /// append a separator and p without a leading "/" or "\". No normalising;
  /// always true.   C:/data + \sub => C:/data/sub;   x + D:/y => D:/y.
  bool AddPath(const std::wstring& p);
  bool AddPath(const wchar_t* p);
  bool AddPath(const std::string& p);
  bool AddPath(const char* p);

  /// Appends ext (with a "." unless it starts with one) unless empty or the
  /// path already ends with it (endsWith, which also trims the path).
  ///   a + txt => a.txt;   a.TXT + .txt => a.TXT;   datatxt + txt => datatxt.
  void AddExt(const std::wstring& ext);
  void AddExt(const wchar_t* ext);
  void AddExt(const std::string& ext);
  void AddExt(const char* ext);

  /// Puts p in front of the file name: a relative path gets p + "/" in front;
  /// an absolute one gets p added to its folder (AddPath). Normalises.
  ///   a.txt + C:/scans => C:/scans/a.txt;
  ///   C:/scans/a.txt + sub/dir => C:/scans/sub/dir/a.txt.
  void InsertPath(const std::wstring& p);
  void InsertPath(const wchar_t* p);
  void InsertPath(const std::string& p);
  void InsertPath(const char* p);

  /// Cuts base off the front when the path starts with it (case-sensitive),
  /// with the following separator unless only that separator is left.
  ///   C:/data/x/y.txt - C:/data => x/y.txt;   C:/data/ - C:/data => /;
  ///   C:/data - C:/data => "";   C:/data/x - c:/data => unchanged.
  void RelPath(const std::wstring& base);
  void RelPath(const wchar_t* base);
  void RelPath(const std::string& base);
  void RelPath(const char* base);

  /// Cuts ext off the end (ignoring case) when the path is longer than ext
  /// and ends with it; true when cut. An empty ext on a non-empty path: true.
  ///   a.txt - .TXT => a;   a.txt - txt => a.;   .txt - .txt => false.
  bool RemoveExt(const std::wstring& ext);
  bool RemoveExt(const wchar_t* ext);
  bool RemoveExt(const std::string& ext);
  bool RemoveExt(const char* ext);
  /// Cuts the path at its last dot (anywhere, even in a folder name); false
  /// when there is none.   C:/release.2/scan => C:/release;  C:/d/.profile => C:/d/.
  bool RemoveExt();
  /// Splits at the last dot after index 0: ext := ".xyz", path := the rest,
  /// true; no such dot: false, ext unchanged.
  ///   C:/dir/.profile => C:/dir/ and .profile;   .profile => false.
  bool RemoveExtFull(std::wstring& ext);

  /// Cuts the path at its last dot (if any), then appends ext unchanged.
  /// a.gif + .png => a.png;   a + png => apng;   null => nothing at all.
  void ReplaceExt(const std::wstring& ext);
  void ReplaceExt(const wchar_t* ext);
  void ReplaceExt(const std::string& ext);
  void ReplaceExt(const char* ext);

  /// slash(); cuts at the last "/" (which goes too), true; without "/" the
  /// path becomes empty, false.   C:/x => C:;   C: => "" (false).
  bool RemoveName();
  /// slash(); removes everything up to the last "/" inclusive, true; without
  /// "/" unchanged, false.   C:/d/a.txt => a.txt.
  bool RemovePath();

  /// Replaces every occurrence of from by to in one left-to-right pass (what
  /// was put in is not searched again); an empty from changes nothing.
  /// Returns w_str().   banana, a -> aa => baanaanaa.
  const wchar_t* Replace(const std::wstring& from, const std::wstring& to);
  /// Code-page texts, each normalised as a FileName first; returns the path
  /// as code-page text in the narrow buffer.
  const char* Replace(const std::string& from, const std::string& to);

  /// Sets the drive: nothing for null or ""; an empty path becomes d + "/";
  /// a path with a drive gets d's first unit when replace is true; any other
  /// path is put after d + "/" (AddPath).
  ///   data/x, C: => C:/data/x;   /data/x, C: => C:/data/x;   "", C: => C:/.
  void SetDrive(const wchar_t* d, bool replace);
  /// Code-page text, normalised first.
  void SetDrive(const char* d, bool replace);
  /// The drive ("C:") or "" (built in the scratch buffer; returns a copy).
  std::wstring GetDrive();
  /// The second unit is ":".   C:/x => true;  C: => true;  C => false.
  bool HasDrive() const;
  /// Non-empty and starts with "/" or "\" or has a drive.
  bool IsAbs() const;

  /// The text after the last dot, or "" when there is none (scratch buffer).
  ///   C:/dir/.profile => profile;   C:/a.b/c => b/c;   C:/a => "".
  const wchar_t* getExtW();
  /// getExtW() as UTF-8 text (narrow buffer).
  const char* getExtC();

  /// Trims the path in place (trim()), then tells whether the normalised,
  /// lowered path is longer than and ends with the normalised, lowered s.
  /// Empty path or s, or null: false.   a.TXT, .txt => true;  .txt, .txt => false.
  bool endsWith(const std::wstring& s);
  bool endsWith(const wchar_t* s);
  bool endsWith(const std::string& s);
  bool endsWith(const char* s);
  /// str is longer than suffix and ends with it, ignoring ASCII case; neither
  /// side is normalised or trimmed; false when either is empty.
  static bool endsWith(const std::wstring& str, const std::wstring& suffix);
  /// Both UTF-8.
  static bool endsWith(const std::string& str, const std::string& suffix);
  /// suffix is UTF-8.
  static bool endsWith(const std::wstring& str, const std::string& suffix);

  // ---- File system -------------------------------------------------------
  // The path reaches the OS as UTF-8 bytes.

  /// The exact bytes every file-system member hands to the OS for this path:
  /// the path as it is stored (not normalised) with each "\" as "/", in
  /// UTF-8; a surrogate pair becomes one 4-byte sequence. Use it where a host
  /// passes the path to other OS calls or libraries, so that they name the
  /// same file as this object does.
  ///   L"logs\\run.log" => "logs/run.log";   L"m\u00e4.txt" => "m\xc3\xa4.txt";
  ///   L"\xd83d\xde00" => "\xf0\x9f\x98\x80".
  std::string OsPath() const;

  /// The path exists (file or folder).
  bool Exist() const;
  /// Deletes the file (not a folder); true on success.
  bool Delete();
  /// Creates the folder and every missing level above it, at any length.
  /// Only absolute paths ("/" first; "/" plays the drive's part) are created,
  /// network paths ("//server/share") are not; an existing path (even a file)
  /// is true at once.
  ///   /tmp/a/b/c with /tmp/a present => creates b and c, true;  a/b => false.
  bool MkDir();
  /// MkDir on the folder part of the path (RemoveName of a normalised copy);
  /// false when the path has no "/".
  bool MkDirWithoutName();
  /// Renames a file: 0 on success, -1 on failure. Never replaces an existing
  /// target: when newName exists the result is -1 and both files stay.
  static int rename(const std::wstring& oldName, const std::wstring& newName);
  static int rename(const wchar_t* oldName, const wchar_t* newName);
  /// Both UTF-8.
  static int rename(const std::string& oldName, const std::string& newName);
  /// Both code-page text.
  static int rename(const char* oldName, const char* newName);
  /// Makes sure the file exists (creates an empty one when missing, never
  /// empties an existing one) and sets the path to its short form, which on
  /// this platform is the normalised path itself. *converted (may be null) is
  /// true on success, false when the file could not be made or found, in
  /// which case the path is unchanged. Returns the path as code-page text.
  const char* ToShortPathName(bool* converted = nullptr);

 private:
  std::wstring path_;     // the value
  std::wstring scratch_;  // GetDrive / getExtW results
  std::string narrow_;    // narrow results
};

}  // namespace pelsdll

/// The application folders, computed once and cached for the process.
class PELTOOLS_API FilePath {
 public:
  /// The folder of the host executable with its trailing "/":
  /// "/opt/app/bin/prog" => L"/opt/app/bin/". When the executable's name
  /// cannot be read the result is "" and the next call tries again.
  static const wchar_t* GetAppPath();
  /// The user's data folder ($XDG_DATA_HOME when absolute, else
  /// $HOME/.local/share) with "/Pel" appended: L"/home/u/.local/share/Pel".
  /// "" when neither is available (the next call tries again).
  static const wchar_t* GetUserAppDataPath();

 private:
  static std::wstring wsAppDataPath;  // folder of the executable
  static std::wstring sUserAppPath;   // user data folder
};

/// The folder of the host executable as code-page text with its trailing "/",
/// computed on every call: "/opt/app/bin/".
PELTOOLS_API std::string getStartPath();

/// Does not read the file system: sorts list in ascending byte order when sort
/// is true; returns the number of entries. dir, pattern and the fourth
/// argument are not used.
PELTOOLS_API int FileList(const char* dir, const char* pattern, std::vector<std::string>& list,
                          bool recursive, bool sort);
