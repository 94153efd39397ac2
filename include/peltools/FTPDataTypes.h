// Value types of FTP data connections: representation types, file structures,
// transfer modes, the data-channel commands, and the producers and consumers of
// the bytes that move over a data connection.
#pragma once

#include <peltools/Export.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace nsFTP {

/// Representation type of TYPE: CType::Image() => "TYPE I".
/// Copyable value; built only through its factories.
class CType {
 public:
  enum class T_enType { ASCII = 0, EBCDIC = 1, Image = 2, LocalByte = 3 };

  CType(const CType&) = default;
  CType& operator=(const CType&) = default;

  static CType ASCII() { return CType(T_enType::ASCII); }
  static CType EBCDIC() { return CType(T_enType::EBCDIC); }
  static CType Image() { return CType(T_enType::Image); }
  static CType LocalByte() { return CType(T_enType::LocalByte); }

  T_enType AsEnum() const { return m_enType; }

  bool operator==(const CType& rhs) const { return m_enType == rhs.m_enType; }
  bool operator!=(const CType& rhs) const { return m_enType != rhs.m_enType; }
  bool operator==(T_enType rhs) const { return m_enType == rhs; }
  bool operator!=(T_enType rhs) const { return m_enType != rhs; }

 private:
  explicit CType(T_enType type) : m_enType(type) {}
  T_enType m_enType;
};

/// Format of an ASCII or EBCDIC representation: CTypeFormat::TelnetFormat() => " T".
class CTypeFormat {
 public:
  enum class T_enTypeFormat { NonPrint = 0, TelnetFormat = 1, CarriageControl = 2 };

  CTypeFormat(const CTypeFormat&) = default;
  CTypeFormat& operator=(const CTypeFormat&) = default;

  static CTypeFormat NonPrint() { return CTypeFormat(T_enTypeFormat::NonPrint); }
  static CTypeFormat TelnetFormat() { return CTypeFormat(T_enTypeFormat::TelnetFormat); }
  static CTypeFormat CarriageControl() { return CTypeFormat(T_enTypeFormat::CarriageControl); }

  T_enTypeFormat AsEnum() const { return m_enTypeFormat; }

  bool operator==(const CTypeFormat& rhs) const { return m_enTypeFormat == rhs.m_enTypeFormat; }
  bool operator!=(const CTypeFormat& rhs) const { return m_enTypeFormat != rhs.m_enTypeFormat; }
  bool operator==(T_enTypeFormat rhs) const { return m_enTypeFormat == rhs; }
  bool operator!=(T_enTypeFormat rhs) const { return m_enTypeFormat != rhs; }

 private:
  explicit CTypeFormat(T_enTypeFormat format) : m_enTypeFormat(format) {}
  T_enTypeFormat m_enTypeFormat;
};

/// File structure of STRU: CStructure::Record() => "STRU R".
class CStructure {
 public:
  enum class T_enFileStructure { File = 0, Record = 1, Page = 2 };

  CStructure(const CStructure&) = default;
  CStructure& operator=(const CStructure&) = default;

  static CStructure File() { return CStructure(T_enFileStructure::File); }
  static CStructure Record() { return CStructure(T_enFileStructure::Record); }
  static CStructure Page() { return CStructure(T_enFileStructure::Page); }

  T_enFileStructure AsEnum() const { return m_enStructure; }

  bool operator==(const CStructure& rhs) const { return m_enStructure == rhs.m_enStructure; }
  bool operator!=(const CStructure& rhs) const { return m_enStructure != rhs.m_enStructure; }
  bool operator==(T_enFileStructure rhs) const { return m_enStructure == rhs; }
  bool operator!=(T_enFileStructure rhs) const { return m_enStructure != rhs; }

 private:
  explicit CStructure(T_enFileStructure structure) : m_enStructure(structure) {}
  T_enFileStructure m_enStructure;
};

/// Transfer mode of MODE: CTransferMode::Block() => "MODE B".
class CTransferMode {
 public:
  enum class T_enTransferMode { Stream = 0, Block = 1, Compressed = 2 };

  CTransferMode(const CTransferMode&) = default;
  CTransferMode& operator=(const CTransferMode&) = default;

  static CTransferMode Stream() { return CTransferMode(T_enTransferMode::Stream); }
  static CTransferMode Block() { return CTransferMode(T_enTransferMode::Block); }
  static CTransferMode Compressed() { return CTransferMode(T_enTransferMode::Compressed); }

  T_enTransferMode AsEnum() const { return m_enTransferMode; }

  bool operator==(const CTransferMode& rhs) const {
    return m_enTransferMode == rhs.m_enTransferMode;
  }
  bool operator!=(const CTransferMode& rhs) const {
    return m_enTransferMode != rhs.m_enTransferMode;
  }
  bool operator==(T_enTransferMode rhs) const { return m_enTransferMode == rhs; }
  bool operator!=(T_enTransferMode rhs) const { return m_enTransferMode != rhs; }

 private:
  explicit CTransferMode(T_enTransferMode mode) : m_enTransferMode(mode) {}
  T_enTransferMode m_enTransferMode;
};

/// A representation type with its format, as TYPE sets it on the server.
///   CRepresentation(CType::Image())                               => TYPE I
///   CRepresentation(CType::ASCII())                               => TYPE A N
///   CRepresentation(CType::EBCDIC(), CTypeFormat::TelnetFormat()) => TYPE E T
/// The format only means something for ASCII and EBCDIC; it takes part in the
/// comparison all the same.
class CRepresentation {
 public:
  explicit CRepresentation(const CType& type, const CTypeFormat& format = CTypeFormat::NonPrint())
      : m_Type(type), m_Format(format) {}
  CRepresentation(const CRepresentation&) = default;
  CRepresentation& operator=(const CRepresentation&) = default;

  const CType& Type() const { return m_Type; }
  const CTypeFormat& Format() const { return m_Format; }

  bool operator==(const CRepresentation& rhs) const {
    return m_Type == rhs.m_Type && m_Format == rhs.m_Format;
  }
  bool operator!=(const CRepresentation& rhs) const { return !(*this == rhs); }

 private:
  CType m_Type;
  CTypeFormat m_Format;
};

/// A command that runs over a data connection. LIST, NLST, RETR and MLSD
/// receive data; STOR, STOU and APPE send it.
///   CDatachannelCmd::RETR().IsReceiving() => true
///   CDatachannelCmd::STOU().IsReceiving() => false
class CDatachannelCmd {
 public:
  enum class T_enDatachannelCmd {
    LIST = 0,
    NLST = 1,
    RETR = 2,
    STOR = 3,
    STOU = 4,
    APPE = 5,
    MLSD = 6,  // machine listing; receives data
  };

  CDatachannelCmd(const CDatachannelCmd&) = default;
  CDatachannelCmd& operator=(const CDatachannelCmd&) = default;

  static CDatachannelCmd LIST() { return CDatachannelCmd(T_enDatachannelCmd::LIST); }
  static CDatachannelCmd NLST() { return CDatachannelCmd(T_enDatachannelCmd::NLST); }
  static CDatachannelCmd RETR() { return CDatachannelCmd(T_enDatachannelCmd::RETR); }
  static CDatachannelCmd STOR() { return CDatachannelCmd(T_enDatachannelCmd::STOR); }
  static CDatachannelCmd STOU() { return CDatachannelCmd(T_enDatachannelCmd::STOU); }
  static CDatachannelCmd APPE() { return CDatachannelCmd(T_enDatachannelCmd::APPE); }
  static CDatachannelCmd MLSD() { return CDatachannelCmd(T_enDatachannelCmd::MLSD); }

  T_enDatachannelCmd AsEnum() const { return m_enDatachannelCmd; }

  /// True for the commands whose data flows from the server to the client.
  bool IsReceiving() const {
    return m_enDatachannelCmd == T_enDatachannelCmd::LIST ||
           m_enDatachannelCmd == T_enDatachannelCmd::NLST ||
           m_enDatachannelCmd == T_enDatachannelCmd::RETR ||
           m_enDatachannelCmd == T_enDatachannelCmd::MLSD;
  }

  bool operator==(const CDatachannelCmd& rhs) const {
    return m_enDatachannelCmd == rhs.m_enDatachannelCmd;
  }
  bool operator!=(const CDatachannelCmd& rhs) const {
    return m_enDatachannelCmd != rhs.m_enDatachannelCmd;
  }
  bool operator==(T_enDatachannelCmd rhs) const { return m_enDatachannelCmd == rhs; }
  bool operator!=(T_enDatachannelCmd rhs) const { return m_enDatachannelCmd != rhs; }

 private:
  explicit CDatachannelCmd(T_enDatachannelCmd command) : m_enDatachannelCmd(command) {}
  T_enDatachannelCmd m_enDatachannelCmd;
};

/// Consumer of received data and producer of data to send. The client hands
/// its own transfer buffer to these calls, block by block, without copying.
class PELTOOLS_API ITransferNotification {
 public:
  /// The first count bytes of buffer have arrived on the data connection.
  virtual void OnBlockReceived(const std::vector<char>& buffer, long count) = 0;

  /// Fill buffer (at most buffer.size() bytes) with the next bytes to send and
  /// set count to their number; count 0 ends the upload.
  virtual void OnBlockWanted(std::vector<char>& buffer, std::size_t& count) = 0;

  // Declared after the two operations so that they keep the first two slots.
  virtual ~ITransferNotification() = default;
};

/// A local file as the source or the sink of a transfer. The stream is opened
/// in a binary mode and owned: it is closed by Close() or by the destructor.
/// Without an open stream both transfer operations do nothing (count 0).
class PELTOOLS_API CFile : public ITransferNotification {
 public:
  /// Where Seek counts its offset from.
  enum class T_enOrigin { Begin = SEEK_SET, Current = SEEK_CUR, End = SEEK_END };

  CFile() = default;
  ~CFile() override;
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  /// Opens path (narrow text in the active code page) with an fopen mode
  /// ("rb", "wb", "ab"); a file already open is closed first. False when the
  /// file cannot be opened, with the OS error left for the caller to report.
  ///   Open("data.bin", "rb") on a missing file => false
  bool Open(const std::string& path, const std::string& mode);
  /// As above with a wide (UTF-16) path.
  bool Open(const std::wstring& path, const std::string& mode);

  /// Closes the stream; true when there was none or it closed cleanly
  /// (a failed flush of written data gives false).
  bool Close();

  bool IsOpen() const { return m_pFile != nullptr; }

  /// Moves the position; false without a stream or when the OS refuses.
  ///   Seek(0, T_enOrigin::End) then Tell() => the file's length
  bool Seek(std::int64_t offset, T_enOrigin origin);

  /// The current position in bytes, −1 without a stream or on failure.
  std::int64_t Tell() const;

  /// True once written bytes were lost: a write of OnBlockReceived that did
  /// not take all its bytes, or a failed write-out of the stream buffer seen
  /// by Seek or Close (a full disc, an I/O error). Cleared by Open.
  bool HasWriteError() const { return m_fWriteError; }

  /// The OS's text for the first lost write ("No space left on device",
  /// "File too large"); empty while HasWriteError() is false.
  std::string WriteErrorMessage() const;

  /// True once a read of OnBlockWanted failed (an I/O error, a folder opened
  /// as a file) instead of reaching the end of the file: the count it gave
  /// was short, and the data read so far is not the whole file. Cleared by
  /// Open.
  bool HasReadError() const { return m_fReadError; }

  /// The OS's text for the failed read ("Is a directory",
  /// "Input/output error"); empty while HasReadError() is false.
  std::string ReadErrorMessage() const;

  /// Writes the first count bytes of buffer to the stream.
  void OnBlockReceived(const std::vector<char>& buffer, long count) override;

  /// Reads up to buffer.size() bytes; count is the number read, 0 at the end
  /// or after a failed read (see HasReadError).
  void OnBlockWanted(std::vector<char>& buffer, std::size_t& count) override;

 private:
  void NoteWriteError();

  std::FILE* m_pFile = nullptr;
  bool m_fWriteError = false;
  int m_nWriteErrno = 0;  // errno of the first lost write
  bool m_fReadError = false;
  int m_nReadErrno = 0;  // errno of the failed read
};

/// Text collected in memory from a data connection (a listing), read back line
/// by line. Only lines closed by the end-of-line sequence are handed out.
///   received "a\r\nb\r\nc" => GetNextLine gives "a", then "b", then false
class PELTOOLS_API COutputStream : public ITransferNotification {
 public:
  explicit COutputStream(const std::string& eolCharacterSequence = "\r\n");

  /// Appends the first count bytes of buffer to the collected text.
  void OnBlockReceived(const std::vector<char>& buffer, long count) override;

  /// Sends nothing: count is set to 0.
  void OnBlockWanted(std::vector<char>& buffer, std::size_t& count) override;

  /// The next complete line from the read position, without its end-of-line
  /// sequence; false (line untouched) when no further line end follows.
  ///   "x\r\n\r\n" => "x", then "", then false
  bool GetNextLine(std::string& line);

  /// Everything received so far.
  const std::string& GetBuffer() const { return m_vBuffer; }

 private:
  std::string m_strEolCharacterSequence;
  std::string m_vBuffer;
  std::size_t m_nCurrentPosition = 0;
};

}  // namespace nsFTP
