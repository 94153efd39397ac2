// Local file names as the FTP client takes them (code-page text) turned into
// the OS paths of the file system layer.
#pragma once

#include <peltools/Convert.h>

#include <string>

#include "platform/fs.h"

namespace nsFTP::detail {

/// Code-page text as the OS path of the file system layer.
inline std::string OsPath(const std::string& codePagePath) {
  std::wstring wide;
  pelsdll::PelConvert::CP_to_UTF16(codePagePath.c_str(), wide);
  return peltools::platform::toOsPath(wide);
}

}  // namespace nsFTP::detail
