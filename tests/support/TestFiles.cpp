// The parts of TestFiles.h that need the system's own headers.
#include "support/TestFiles.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <utime.h>
#endif

namespace peltools::test {

bool SetFileTime(const std::filesystem::path& path, long long seconds) {
#if defined(_WIN32)
  // Backup semantics open folders as well as files.
  const HANDLE file =
      ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // 100-nanosecond steps since 1601.
  const unsigned long long ticks =
      static_cast<unsigned long long>(seconds + 11644473600LL) * 10000000ULL;
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFULL);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  const bool set = ::SetFileTime(file, nullptr, &time, &time) != 0;
  ::CloseHandle(file);
  return set;
#else
  const utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
  return ::utime(path.c_str(), &times) == 0;
#endif
}

}  // namespace peltools::test
