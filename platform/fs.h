// File-system calls of the library. Paths reach the OS as UTF-8 bytes.
#pragma once

#include <cstdio>
#include <string>

namespace peltools::platform {

/// Wide library text (UTF-16 units held in wchar_t) as a UTF-8 path for the OS.
/// A surrogate pair becomes one 4-byte sequence; a lone surrogate keeps its
/// 3-byte form so that no unit is lost; an element above 0xFFFF is encoded as
/// its pair would be.  L"a\u00e4" => "a\xc3\xa4".
[[nodiscard]] std::string toOsPath(const std::wstring& path);

/// fopen with close-on-exec: mode is an fopen mode ("rb", "wb", "ab", "at"...;
/// "t" is accepted and means nothing here). Returns null on failure with the
/// OS error left for lastErrorCode().
[[nodiscard]] std::FILE* openFile(const std::string& osPath, const char* mode);
[[nodiscard]] std::FILE* openFile(const std::wstring& path, const char* mode);

}  // namespace peltools::platform
