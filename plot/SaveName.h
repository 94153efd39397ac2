// The file name a plot saves under.
#pragma once

#include <peltools/FileName.h>

#include <string>

namespace peltools::plot {

/// Replaces the extension of the last name in the path by ext, or appends ext
/// when that name has none. Only the last name counts: a dot in a folder name
/// is no extension, nor is the leading dot of a name such as ".chart".
///   /data/v1.2/chart => /data/v1.2/chart.gif;   a/chart.png => a/chart.gif;
///   a/.chart => a/.chart.gif;   chart. => chart.gif.
inline void replaceNameExt(pelsdll::FileName& file, const wchar_t* ext) {
  std::wstring& path = file.WString();
  const std::size_t separator = path.find_last_of(L"/\\");
  const std::size_t nameStart = separator == std::wstring::npos ? 0 : separator + 1;
  const std::size_t dot = path.rfind(L'.');
  if (dot != std::wstring::npos && dot > nameStart) path.erase(dot);
  path += ext;
}

}  // namespace peltools::plot
