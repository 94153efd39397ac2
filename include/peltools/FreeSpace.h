// Free-space checks of the volume that holds a path.
#pragma once

#include <peltools/Export.h>

#include <string>

/// How much disk space the calling user may still use on the volume of a
/// path, and whether a wanted amount is there. All members are static and the
/// class has no state; they may run on any thread.
///
/// Paths are code-page text (the locale's narrow encoding) or UTF-16. The volume is
/// found from getDriveName(path). That may be a file or folder that does not
/// exist yet (the file about to be written): while nothing exists under the
/// name, the nearest existing folder above it is asked instead ("/tmp/new.bin"
/// asks "/tmp", a relative "new.bin" the current folder). When the space
/// still cannot be determined (no permission, a file where a folder should
/// be), getFreeSpace is -1.0 and every check answers false: no room is known.
class PELTOOLS_API CheckFreeSpace {
 public:
  CheckFreeSpace() = default;
  CheckFreeSpace(const CheckFreeSpace&) = default;
  CheckFreeSpace& operator=(const CheckFreeSpace&) = default;
  ~CheckFreeSpace() = default;

  /// Free space available to the caller in units of 1024 bytes, or -1.0 when
  /// it cannot be determined.   "/tmp" => e.g. 51200.0;
  ///   "/tmp/new/scan.bin" (missing) => the figure of "/tmp";
  ///   "/etc/passwd/x" => -1.0.
  static float getFreeSpace(const std::string& path);

  /// True when at least `bytes` bytes are free (compared in single precision
  /// as getFreeSpace(path) >= bytes / 1024); false when the space is unknown.
  ///   2048 KiB free: 2097152 => true, 2097153 => false;
  ///   "/etc/passwd/x" => false.
  static bool checkFreeSpaceByte(const std::string& path, float bytes);

  /// True when at least `kilobytes` units of 1024 bytes are free; false when
  /// the space is unknown. The flag is accepted and has no effect.
  ///   2048 KiB free: 2048 => true, 2049 => false.
  static bool checkFreeSpaceKilo(const std::string& path, float kilobytes, bool flag);

  /// False when the space cannot be determined: then percent keeps its value
  /// and *freeOut (when freeOut is not null) is 0. Otherwise true, with
  /// percent the free share of the volume in whole percent (truncated; 0 for
  /// a volume that reports no size) and *freeOut the free space in units of
  /// 1024 bytes, as getFreeSpace counts it, capped at the largest int.
  ///   25% of 8 GiB free => true, percent 25, *freeOut 2097152.
  static bool checkFreeSpacePercent(const std::string& path, int& percent, int* freeOut);

  /// The four checks with a wide (UTF-16) path, which any folder name can
  /// take whatever the locale; a UTF-8 host converts with
  /// FileName().Set(utf8).WString(). The volume is found as above.
  ///   getFreeSpace(L"/data/M\u00fchle/scan.bin") => the figure of that folder.
  static float getFreeSpace(const std::wstring& path);
  static bool checkFreeSpaceByte(const std::wstring& path, float bytes);
  static bool checkFreeSpaceKilo(const std::wstring& path, float kilobytes, bool flag);
  static bool checkFreeSpacePercent(const std::wstring& path, int& percent, int* freeOut);

 protected:
  /// The text queried for path: the text before the first "/" when that
  /// stands at position 1 or later, otherwise the whole path.
  ///   "C:/data/scan.dat" => "C:";   "/home/u/scan.dat" => "/home/u/scan.dat";
  ///   "C:\\data" => "C:\\data";   "scans/a.dat" => "scans".
  static std::string getDriveName(const std::string& path);
};
