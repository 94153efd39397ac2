// Export macro of the peltools shared library.
//
// The library is built with hidden symbol visibility; everything a host may use
// is marked PELTOOLS_API. On Linux the same attribute serves the library and its
// hosts, so the macro does not depend on who includes the header.
#pragma once

#if defined(_WIN32)
#if defined(PELTOOLS_BUILDING)
#define PELTOOLS_API __declspec(dllexport)
#else
#define PELTOOLS_API __declspec(dllimport)
#endif
#else
#define PELTOOLS_API __attribute__((visibility("default")))
#endif

// printf-style argument checking. The library formats with a C99 printf on
// every system (MinGW's own on Windows, not the older msvcrt one).
#if defined(__MINGW32__)
#define PELTOOLS_PRINTF_FORMAT(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define PELTOOLS_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#endif
