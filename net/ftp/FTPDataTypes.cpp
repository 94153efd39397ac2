// The local sinks and sources of FTP transfers: a file and text in memory.
#include <peltools/Convert.h>
#include <peltools/FTPDataTypes.h>

#include "platform/error.h"
#include "platform/fs.h"

namespace nsFTP {

// Moves transfer blocks between a data connection and either a stdio file or a string in memory.
// The block callbacks return nothing, so a failed file write is remembered in a flag that outlives
// Close and is cleared by the next Open. Text collected in memory is read back line by line from a
// position that moves forward.
CFile::~CFile() {
  Close();
}

void CFile::NoteWriteError() {
  // Keeps the first failure's code; Close may report the same stream error again when the last
  // error code has already changed.
  if (!m_fWriteError) m_nWriteErrno = peltools::platform::lastErrorCode();
  m_fWriteError = true;
}

std::string CFile::WriteErrorMessage() const {
  if (!m_fWriteError) return {};
  return peltools::platform::errorMessage(m_nWriteErrno);
}

std::string CFile::ReadErrorMessage() const {
  if (!m_fReadError) return {};
  return peltools::platform::errorMessage(m_nReadErrno);
}

bool CFile::Open(const std::string& path, const std::string& mode) {
  // Local names are code-page text, like every narrow path of the library.
  std::wstring widePath;
  pelsdll::PelConvert::CP_to_UTF16(path.c_str(), widePath);
  return Open(widePath, mode);
}

bool CFile::Open(const std::wstring& path, const std::string& mode) {
  Close();
  m_fWriteError = false;
  m_nWriteErrno = 0;
  m_fReadError = false;
  m_nReadErrno = 0;
  m_pFile = peltools::platform::openFile(path, mode.c_str());
  return m_pFile != nullptr;
}

bool CFile::Close() {
  if (m_pFile == nullptr) return true;
  // Read before fclose, which ends the stream. The return value reflects fclose alone, so an
  // earlier failed write shows only in the flag.
  if (std::ferror(m_pFile) != 0) NoteWriteError();
  const bool closed = std::fclose(m_pFile) == 0;
  if (!closed) NoteWriteError();
  m_pFile = nullptr;
  return closed;
}

bool CFile::Seek(std::int64_t offset, T_enOrigin origin) {
  if (m_pFile == nullptr) return false;
  // Seeking writes out what the stream buffer holds; a failure of that write
  // is a lost write like any other.
  const bool moved = peltools::platform::seekFile(m_pFile, offset, static_cast<int>(origin));
  if (std::ferror(m_pFile) != 0) NoteWriteError();
  return moved;
}

std::int64_t CFile::Tell() const {
  if (m_pFile == nullptr) return -1;
  return peltools::platform::tellFile(m_pFile);
}

void CFile::OnBlockReceived(const std::vector<char>& buffer, long count) {
  // A negative count would turn into a huge size in the cast below.
  if (m_pFile == nullptr || count <= 0) return;
  const auto size = static_cast<std::size_t>(count);
  if (std::fwrite(buffer.data(), 1, size, m_pFile) != size) NoteWriteError();
}

void CFile::OnBlockWanted(std::vector<char>& buffer, std::size_t& count) {
  count = 0;
  if (m_pFile == nullptr || m_fReadError) return;
  count = std::fread(buffer.data(), 1, buffer.size(), m_pFile);
  // A short read is the end of the file or a failure; only the stream's
  // error flag tells them apart. After a failure nothing more is read, so
  // that the transfer ends and its caller can see the failure.
  if (count < buffer.size() && std::ferror(m_pFile) != 0) {
    m_fReadError = true;
    m_nReadErrno = peltools::platform::lastErrorCode();
    count = 0;
  }
}

COutputStream::COutputStream(const std::string& eolCharacterSequence)
    : m_strEolCharacterSequence(eolCharacterSequence) {}

void COutputStream::OnBlockReceived(const std::vector<char>& buffer, long count) {
  if (count <= 0) return;
  m_vBuffer.append(buffer.data(), static_cast<std::size_t>(count));
}

void COutputStream::OnBlockWanted(std::vector<char>& /*buffer*/, std::size_t& count) {
  count = 0;
}

bool COutputStream::GetNextLine(std::string& line) {
  // An empty separator would match at the current position every time and never advance.
  if (m_strEolCharacterSequence.empty()) return false;
  const std::size_t end = m_vBuffer.find(m_strEolCharacterSequence, m_nCurrentPosition);
  // An unfinished line stays unread: with "\r\n" and "ab\r\ncd", the first call gives "ab" and
  // moves to 4, the next returns false until more data end "cd".
  if (end == std::string::npos) return false;
  line.assign(m_vBuffer, m_nCurrentPosition, end - m_nCurrentPosition);
  m_nCurrentPosition = end + m_strEolCharacterSequence.size();
  return true;
}

}  // namespace nsFTP
