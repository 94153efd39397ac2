// Conversions between the layer's UTF-8 paths and the wide text of the
// Windows calls. The library's own decoder and encoder are used, not the
// system's UTF-8 conversion, so that a lone surrogate (kept in its 3-byte form
// by toOsPath) comes back as the same unit.
#pragma once

#include <string>

namespace peltools::platform::win32 {

/// UTF-8 bytes (as toOsPath makes them) to the wide form for the OS.
[[nodiscard]] std::wstring wide(const std::string& utf8);

/// Wide text from the OS to UTF-8 bytes.
[[nodiscard]] std::string utf8(const std::wstring& text);

/// Starts Windows Sockets once per process, on first use; false when it could
/// not be started (the error is left for lastErrorCode()).
bool startSockets();

}  // namespace peltools::platform::win32
