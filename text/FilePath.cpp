// The application folders: FilePath, getStartPath and FileList.
#include <peltools/Convert.h>
#include <peltools/FileName.h>

#include <algorithm>

#include "platform/process.h"

std::wstring FilePath::wsAppDataPath;
std::wstring FilePath::sUserAppPath;

namespace {

// The host executable's folder with its trailing separator ("/" or "\\",
// whichever comes last), or "" when the executable's name cannot be read.
std::wstring executableFolder() {
  std::wstring folder;
  pelsdll::PelConvert::UTF8_to_UTF16(peltools::platform::executablePath(), folder);
  // An executable directly in "/" has "/" as its folder, hence index 0 too.
  const std::size_t at = folder.find_last_of(L"/\\");
  if (at != std::wstring::npos) folder.resize(at + 1);
  return folder;
}

}  // namespace

const wchar_t* FilePath::GetAppPath() {
  if (wsAppDataPath.empty()) wsAppDataPath = executableFolder();
  return wsAppDataPath.c_str();
}

const wchar_t* FilePath::GetUserAppDataPath() {
  if (!sUserAppPath.empty()) return sUserAppPath.c_str();
  const auto folder = peltools::platform::userDataFolder();
  if (!folder) return sUserAppPath.c_str();
  pelsdll::FileName path;
  path.Set(*folder);
  path.AddName(L"Pel");
  sUserAppPath = path.WString();
  return sUserAppPath.c_str();
}

std::string getStartPath() {
  std::string folder;
  pelsdll::PelConvert::UTF16_to_CP(executableFolder().c_str(), folder);
  return folder;
}

int FileList(const char* /*dir*/, const char* /*pattern*/, std::vector<std::string>& list,
             bool /*recursive*/, bool sort) {
  if (sort) std::sort(list.begin(), list.end());
  return static_cast<int>(list.size());
}
