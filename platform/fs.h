// File-system calls of the library. Paths are UTF-8 bytes here (toOsPath);
// the Windows side turns them into wide text for its W calls.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace peltools::platform {

/// Wide library text (UTF-16 units held in wchar_t) as a UTF-8 path for the OS.
/// A surrogate pair becomes one 4-byte sequence; a lone surrogate keeps its
/// 3-byte form so that no unit is lost; an element above 0xFFFF is encoded as
/// its pair would be.  L"a\u00e4" => "a\xc3\xa4".
[[nodiscard]] std::string toOsPath(const std::wstring& path);

/// The characters that separate the levels of an OS path: "/" here, "/" and
/// "\\" on Windows.
#if defined(_WIN32)
inline constexpr const char* kPathSeparators = "/\\";
#else
inline constexpr const char* kPathSeparators = "/";
#endif

/// Length of the root an absolute path starts from, where folders can be
/// created from: 1 for "/x" here (0 for "//server/share", which no mkdir
/// makes); on Windows 3 for a drive with its root ("C:\\x", "C:/x"), 1 for
/// the root of the current drive ("\\x"), the share with the separator
/// after it for a network path ("\\\\srv\\share\\x" => 12) and the same
/// in the long form ("\\\\?\\C:\\x" => 7, "\\\\?\\UNC\\srv\\share\\x" => 18).
/// 0 for a relative path, a device path ("\\\\.\\") and a share without
/// its name ("\\\\srv").
[[nodiscard]] std::size_t rootLength(std::wstring_view path);
[[nodiscard]] std::size_t rootLength(std::string_view path);

/// fopen with close-on-exec (not inherited on Windows): mode is an fopen
/// mode ("rb", "wb", "ab", "at"...; "t" is accepted and means nothing here). Returns null on
/// failure with the OS error left for lastErrorCode().
[[nodiscard]] std::FILE* openFile(const std::string& osPath, const char* mode);
[[nodiscard]] std::FILE* openFile(const std::wstring& path, const char* mode);

/// fseek / ftell with 64-bit offsets (long has 32 bits on Windows).
/// origin is SEEK_SET, SEEK_CUR or SEEK_END; tellFile gives -1 on failure.
[[nodiscard]] bool seekFile(std::FILE* file, std::int64_t offset, int origin);
[[nodiscard]] std::int64_t tellFile(std::FILE* file);

// The calls below take OS paths (UTF-8 bytes, as toOsPath makes them) and
// return true on success; on failure the OS error is left for lastErrorCode().

/// Something (file, folder, anything) exists under the path: access(F_OK).
/// "/" => true;  "" => false.
[[nodiscard]] bool pathExists(const std::string& osPath);

/// Size in bytes and time of the last change (seconds since 1970, UTC) of
/// the regular file under the path, following symbolic links; false for
/// anything else or a missing path.
[[nodiscard]] bool fileSizeAndTime(const std::string& osPath, long long& size, long long& modified);

/// Sets the time of the last change (seconds since 1970, UTC) of the file
/// under the path; its time of last access gets the same value.
[[nodiscard]] bool setFileModificationTime(const std::string& osPath, long long modified);

/// The path names a folder (following symbolic links).
[[nodiscard]] bool isDirectory(const std::string& osPath);

/// Nothing exists under the path yet (stat fails with ENOENT), so a file of
/// that name could still be made once its folders exist. False when the path
/// exists, and when it cannot be reached for another reason (a file where a
/// folder should be, no permission to search a folder).
///   "/tmp/new.bin" (missing) => true;  "/tmp" => false;  "/etc/passwd/x" => false.
[[nodiscard]] bool pathIsMissing(const std::string& osPath);

/// Deletes a file; fails on a folder (unlink).
[[nodiscard]] bool removeFile(const std::string& osPath);

/// Creates one folder level with mode 0777 (the umask applies); fails when
/// the parent is missing or the name exists.
[[nodiscard]] bool makeDirectory(const std::string& osPath);

/// Creates the folder an absolute OS path names together with every missing
/// level above it, one by one from the root ("/" here; a drive's root, or the
/// root of the current drive, on Windows). The process's current folder is
/// neither used nor changed, so a relative path or a network share fails.
/// A level that exists must be a folder; one that someone else makes between
/// the test and the attempt counts as made. Doubled separators are passed
/// over. On failure the error of the level that could not be made is left
/// for lastErrorCode().
///   "/tmp/a/b" (a missing) => makes /tmp/a and /tmp/a/b, true
///   "/" => true;  "a/b" => false;  "/etc/passwd/x" => false
[[nodiscard]] bool makeDirectories(const std::string& osPath);

/// Removes an empty folder.
[[nodiscard]] bool removeDirectory(const std::string& osPath);

/// Renames a file or folder without ever replacing an existing target: fails
/// (EEXIST) when `to` exists, and the target keeps its data. Uses
/// renameat2(RENAME_NOREPLACE); on file systems that refuse the flag, a file
/// is moved by link + unlink, which cannot race with a new target either.
[[nodiscard]] bool renameNoReplace(const std::string& from, const std::string& to);

/// The part of renameNoReplace taken where the file system refuses
/// RENAME_NOREPLACE; callable on its own so that it can be tested anywhere.
[[nodiscard]] bool renameNoReplaceFallback(const std::string& from, const std::string& to);

/// The short (8.3) form of an existing path. Linux has no short names, so
/// the service answers the path itself, as Windows does on volumes without
/// them; "" when the path does not exist (stat fails).
///   "/tmp/x.txt" (existing) => "/tmp/x.txt";  "/no/such" => "".
[[nodiscard]] std::string shortPathName(const std::string& osPath);

/// The system's folder of fonts as an OS path with a closing separator:
/// on Windows the Fonts folder of the Windows folder ("C:\\Windows\\Fonts\\");
/// "" here, where fontconfig finds the fonts.
[[nodiscard]] std::string systemFontsFolder();

/// The path as the narrow C file calls of other libraries (FreeType's fopen)
/// open it. Here they take the UTF-8 path itself. On Windows they read the
/// ANSI code page: a path with characters beyond ASCII is given in its short
/// (8.3) form, which is ASCII, when the volume has one; else the path itself.
[[nodiscard]] std::string narrowOpenPath(const std::string& osPath);

/// What a path names, its last level not followed when it is a symbolic
/// link (lstat): Missing when nothing is there (or it cannot be reached).
enum class EntryKind { Missing, File, Folder, Link, Other };
[[nodiscard]] EntryKind entryKind(const std::string& osPath);
/// One entry of a folder: its name (UTF-8 bytes) and its kind as entryKind
/// tells it.
struct FolderEntry {
  std::string name;
  EntryKind kind = EntryKind::Other;
};
/// Replaces entries with the entries of the folder (without "." and ".."),
/// in no particular order; false, entries emptied, when it cannot be read.
[[nodiscard]] bool listFolderEntries(const std::string& osPath, std::vector<FolderEntry>& entries);
}  // namespace peltools::platform
