// The blocking FTP client: control connection, replies, observers, logon
// (directly or through eight kinds of FTP firewall), service commands, data
// connections, transfers and listings.
//
// Every member runs on the caller's thread and returns when the server has
// answered or a time-out struck. Nothing throws: failures are results (bool,
// or 0/1/−1 for the int commands, see CFTPClient) and reach the attached
// observers through CNotification::OnError.
#pragma once

#include <peltools/BlockingSocket.h>
#include <peltools/Export.h>
#include <peltools/FTPDataTypes.h>
#include <peltools/FTPFileStatus.h>
#include <peltools/FTPHash.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <queue>
#include <set>
#include <string>
#include <vector>

namespace nsFTP {

/// The kind of FTP firewall or proxy a logon goes through.
///   CFirewallType::ProxyOpen().AsDisplayString()   => "proxy OPEN"
///   CFirewallType::ProxyOpen().AsStorageString()   => "PROXY_OPEN"
///   CFirewallType::None() == T_enFirewallType::None => true
class PELTOOLS_API CFirewallType {
 public:
  enum class T_enFirewallType {
    None = 0,
    SiteHostName = 1,
    UserAfterLogon = 2,
    ProxyOpen = 3,
    Transparent = 4,
    UserWithNoLogon = 5,
    UserFireIDatRemotehost = 6,
    UserRemoteIDatRemoteHostFireID = 7,
    UserRemoteIDatFireIDatRemoteHost = 8,
  };

  CFirewallType(const CFirewallType&) = default;
  CFirewallType& operator=(const CFirewallType&) = default;

  static CFirewallType None() { return CFirewallType(T_enFirewallType::None); }
  static CFirewallType SiteHostName() { return CFirewallType(T_enFirewallType::SiteHostName); }
  static CFirewallType UserAfterLogon() { return CFirewallType(T_enFirewallType::UserAfterLogon); }
  static CFirewallType ProxyOpen() { return CFirewallType(T_enFirewallType::ProxyOpen); }
  static CFirewallType Transparent() { return CFirewallType(T_enFirewallType::Transparent); }
  static CFirewallType UserWithNoLogon() {
    return CFirewallType(T_enFirewallType::UserWithNoLogon);
  }
  static CFirewallType UserFireIDatRemotehost() {
    return CFirewallType(T_enFirewallType::UserFireIDatRemotehost);
  }
  static CFirewallType UserRemoteIDatRemoteHostFireID() {
    return CFirewallType(T_enFirewallType::UserRemoteIDatRemoteHostFireID);
  }
  static CFirewallType UserRemoteIDatFireIDatRemoteHost() {
    return CFirewallType(T_enFirewallType::UserRemoteIDatFireIDatRemoteHost);
  }

  T_enFirewallType AsEnum() const { return m_enFirewallType; }

  /// Text for people: "no firewall", "SITE hostname", ...; empty for a value
  /// outside the nine.
  std::string AsDisplayString() const;
  /// Text for settings files: "NO_FIREWALL", "SITE_HOSTNAME", ...; empty for a
  /// value outside the nine.
  std::string AsStorageString() const;

  /// Replaces the content of types with all nine values, None first.
  static void GetAllTypes(std::vector<CFirewallType>& types);

  bool operator==(const CFirewallType& rhs) const {
    return m_enFirewallType == rhs.m_enFirewallType;
  }
  bool operator!=(const CFirewallType& rhs) const {
    return m_enFirewallType != rhs.m_enFirewallType;
  }
  bool operator==(T_enFirewallType rhs) const { return m_enFirewallType == rhs; }
  bool operator!=(T_enFirewallType rhs) const { return m_enFirewallType != rhs; }

 private:
  explicit CFirewallType(T_enFirewallType type) : m_enFirewallType(type) {}
  T_enFirewallType m_enFirewallType;
};

/// Whether and how a logon protects its connections with TLS.
///
/// Explicit: after the greeting the client sends "AUTH TLS", runs the TLS
/// handshake, then "PBSZ 0" and "PROT P", all before USER, so that neither
/// the user name nor the password ever crosses in clear; every data
/// connection runs TLS too and resumes the control connection's session.
/// Implicit: TLS from the first byte, on a port of its own (990 by
/// convention), then "PBSZ 0" and "PROT P" likewise.
///
/// The server is checked by default: its chain against the system's CA store
/// (or CaFile / CaPath when set), the host name or IP address of the logon
/// against its certificate, and, when pins are set, its public key. A
/// failed check, a handshake that fails or a server that refuses AUTH TLS
/// ends the logon before USER with the reason in OnError ("unknown issuer",
/// "name mismatch", "certificate expired", "server without TLS"); there is
/// no fallback to plain FTP. SetVerifyPeer(false) turns the chain and name
/// checks off; that is the host's explicit choice and never happens by
/// itself.
///
/// TLS goes only to the server itself: a logon through any of the eight
/// firewall types is refused when TLS is asked for, because the control
/// connection would end at the firewall, whose certificate is not the
/// server's, and the firewall logons send names and passwords first.
///   CTlsSettings()                            => GetMode() None: plain FTP
///   CTlsSettings(CTlsSettings::Mode::Explicit) => AUTH TLS, checked against
///                                                the system's CA store
class PELTOOLS_API CTlsSettings {
 public:
  enum class Mode { None = 0, Explicit = 1, Implicit = 2 };

  CTlsSettings() = default;
  explicit CTlsSettings(Mode mode) : m_enMode(mode) {}
  CTlsSettings(const CTlsSettings&) = default;
  CTlsSettings& operator=(const CTlsSettings&) = default;

  Mode GetMode() const { return m_enMode; }
  void SetMode(Mode mode) { m_enMode = mode; }
  bool IsEnabled() const { return m_enMode != Mode::None; }

  /// A PEM file of CA certificates to trust instead of the system's store
  /// (UTF-8 path); "" for the system's store.
  const std::string& CaFile() const { return m_strCaFile; }
  void SetCaFile(const std::string& file) { m_strCaFile = file; }
  /// A folder of hashed CA certificates (openssl rehash) to trust; "" for none.
  const std::string& CaPath() const { return m_strCaPath; }
  void SetCaPath(const std::string& folder) { m_strCaPath = folder; }

  /// False accepts any certificate for any name: the connection is encrypted
  /// but the server is not verified. Pinned keys are still checked.
  bool VerifyPeer() const { return m_fVerifyPeer; }
  void SetVerifyPeer(bool verify) { m_fVerifyPeer = verify; }

  /// Pinned public keys as "sha256//<base64 of the SHA-256 of the DER public
  /// key>", several separated by ";" (the form curl takes). When set, the
  /// server's key must be one of them. False, and nothing changed, for text
  /// in another form:
  ///   "sha256//YhKJKSzoTt2b5FP18fvpHo7fJYqQCjAa3HWY3tvRMwE=" => true
  ///   "sha256//a=;sha256//b="                               => true, two pins
  ///   "md5//abc", "sha256//"                                => false
  bool SetPinnedPublicKey(const std::string& pins);
  /// The pins as given; "" for none.
  const std::string& PinnedPublicKey() const { return m_strPinnedPublicKey; }

 private:
  Mode m_enMode = Mode::None;
  std::string m_strCaFile;
  std::string m_strCaPath;
  std::string m_strPinnedPublicKey;
  bool m_fVerifyPeer = true;
};

/// Everything a logon needs: the FTP server and, optionally, the firewall in
/// front of it. Texts are sent to the server byte for byte.
///   CLogonInfo()                     => user "anonymous", ports 21, no firewall
///   CLogonInfo("h", 2121, "u", "p")  => host "h", port 2121, account ""
class PELTOOLS_API CLogonInfo {
 public:
  CLogonInfo();
  CLogonInfo(const std::string& hostname, unsigned short hostport = 21,
             const std::string& username = "anonymous", const std::string& password = "",
             const std::string& account = "");
  CLogonInfo(const std::string& hostname, unsigned short hostport, const std::string& username,
             const std::string& password, const std::string& account, const std::string& fwHostname,
             const std::string& fwUsername, const std::string& fwPassword, unsigned short fwPort,
             const CFirewallType& fwType);
  CLogonInfo(const CLogonInfo&) = default;
  CLogonInfo& operator=(const CLogonInfo&) = default;

  void SetHost(const std::string& hostname, unsigned short hostport = 21,
               const std::string& username = "anonymous", const std::string& password = "",
               const std::string& account = "");
  void SetFirewall(const std::string& fwHostname, const std::string& fwUsername,
                   const std::string& fwPassword, unsigned short fwPort,
                   const CFirewallType& fwType);
  /// Sets the firewall type to None; the other firewall fields stay.
  void DisableFirewall() { m_FwType = CFirewallType::None(); }
  /// TLS for this logon (none by default: plain FTP).
  void SetTls(const CTlsSettings& tls) { m_Tls = tls; }
  const CTlsSettings& Tls() const { return m_Tls; }

  const std::string& Hostname() const { return m_strHostname; }
  unsigned short Hostport() const { return m_ushHostport; }
  const std::string& Username() const { return m_strUsername; }
  const std::string& Password() const { return m_strPassword; }
  const std::string& Account() const { return m_strAccount; }
  const std::string& FwHost() const { return m_strFwHostname; }
  const std::string& FwUsername() const { return m_strFwUsername; }
  const std::string& FwPassword() const { return m_strFwPassword; }
  unsigned short FwPort() const { return m_ushFwPort; }
  const CFirewallType& FwType() const { return m_FwType; }

 private:
  std::string m_strHostname;
  unsigned short m_ushHostport = 21;
  std::string m_strUsername = "anonymous";
  std::string m_strPassword;
  std::string m_strAccount;
  std::string m_strFwHostname;
  std::string m_strFwUsername;
  std::string m_strFwPassword;
  unsigned short m_ushFwPort = 21;
  CFirewallType m_FwType = CFirewallType::None();
  CTlsSettings m_Tls;
};

/// One server reply: its text (the lines of a multi-line reply joined with
/// "\r\n", without the final line end) and its three-character code.
/// The code is taken from a text whose first character is 1 to 5 and whose
/// second is 0 to 5; otherwise it is empty and the reply is not valid.
///   Set("220 ready")        => Code() "220", valid, IsPositiveCompletion()
///   Set("550-a\r\n550 b")   => Code() "550", IsPermanentNegative()
///   Set("260 odd")          => Code() "", not valid (second digit 6)
///   Set("22")               => Code() "", not valid
class PELTOOLS_API CReply {
 public:
  CReply();

  /// Stores text and derives the code; returns IsValid().
  bool Set(const std::string& text);

  const std::string& Value() const { return m_strResponse; }
  /// The zero-terminated code, "" when the reply is not valid.
  const char* Code() const { return m_szCode; }
  bool IsValid() const { return m_szCode[0] != '\0'; }

  bool IsPositivePreliminary() const { return m_szCode[0] == '1'; }   // 1yz
  bool IsPositiveCompletion() const { return m_szCode[0] == '2'; }    // 2yz
  bool IsPositiveIntermediate() const { return m_szCode[0] == '3'; }  // 3yz
  bool IsTransientNegative() const { return m_szCode[0] == '4'; }     // 4yz
  bool IsPermanentNegative() const { return m_szCode[0] == '5'; }     // 5yz

 private:
  std::string m_strResponse;
  char m_szCode[4];
};

/// The FTP client.
///
/// Result convention of the int commands: 0 for a 2xx reply, 1 for a 4xx or
/// 5xx reply, −1 for anything else (1xx, 3xx, no valid reply, nothing sent).
/// Restart is the one command for which 3xx gives 0.
///
/// Texts handed to commands (paths, names, users, passwords) are sent byte for
/// byte. A text holding a carriage return, a line feed or a NUL byte would end
/// the command early and smuggle further commands in: such a command is not
/// sent; OnError says so and the command gives its failure result.
class PELTOOLS_API CFTPClient {
 public:
  class CNotification;
  /// The attached observers, ordered by address; not owned.
  using TObserverSet = std::set<CNotification*>;

  /// Observer of a client's conversation. Attachment is two-way: the
  /// observer records every observer set it is in, and its destructor
  /// detaches it from all of them, so neither side ever keeps a pointer to a
  /// destroyed partner. Every operation does nothing by default.
  class PELTOOLS_API CNotification {
   public:
    CNotification() = default;
    /// A copy is a new observer, attached nowhere.
    CNotification(const CNotification&) {}
    /// Assignment keeps the target's own attachments.
    CNotification& operator=(const CNotification&) { return *this; }

    /// A failure: its message and the source position that reported it.
    virtual void OnError(const std::string& message, const std::string& sourceFile,
                         unsigned long line);
    virtual void OnReceiveStart();
    virtual void OnReceiveEnd(std::int64_t totalBytes);
    /// The first count bytes of buffer (the client's transfer buffer) arrived.
    virtual void OnDataReceived(const std::vector<char>& buffer, long count);
    virtual void OnDataSent(const std::vector<char>& buffer, long count);
    virtual void OnDownloadStart(const std::string& remoteFile, const std::string& localFile,
                                 std::int64_t remoteSize);
    virtual void OnUploadStart(const std::string& localFile, const std::string& remoteFile,
                               std::int64_t localSize);
    virtual void OnDownloadEnd(const std::string& remoteFile, const std::string& localFile,
                               std::int64_t remoteSize, bool flag);
    virtual void OnUploadEnd(const std::string& localFile, const std::string& remoteFile,
                             std::int64_t localSize);
    /// A command about to be written, without its line end. Passwords are
    /// shown as asterisks: "PASS ********".
    virtual void OnCommandSent(const std::string& command);
    /// A complete reply, valid or not.
    virtual void OnReplyReceived(const CReply& reply);

    // Declared after the callbacks so that these keep their slots.
    virtual ~CNotification();

   private:
    friend class CFTPClient;
    std::set<TObserverSet*> m_setSubjects;
  };

  /// Bound on one reply (all lines of a multi-line reply together) and on the
  /// text one read of the control connection gathers, each line counted as
  /// its bytes plus 32. Far above any real STAT or HELP output; a server that
  /// sends more gets its connection closed, with an OnError report.
  static constexpr std::size_t kMaxReplySize = 4u * 1024u * 1024u;
  /// Time allowed for one whole reply: kReplyTimeouts time-outs, and one
  /// more for every kReplyBytesPerTimeout bytes it has brought. Each receive
  /// waits a time-out at most; this bounds a server that keeps trickling a
  /// reply that never ends. A reply too slow for it ends the command like a
  /// time-out: OnError, connection closed.
  static constexpr unsigned int kReplyTimeouts = 2;
  static constexpr std::size_t kReplyBytesPerTimeout = 64u * 1024u;
  /// Bound on the answer of one listing (List, NameList), each line counted
  /// as its bytes plus 32: a few million entries. A server that sends more
  /// (an endless listing) has the transfer aborted; the listing fails with
  /// "Listing larger than 64 MiB: not read to its end" through OnError.
  static constexpr std::size_t kMaxListingSize = 64u * 1024u * 1024u;

  /// A client on a new CBlockingSocket: time-out 10 s, a 2048-byte transfer
  /// buffer, no pause after receives, resume on.
  ///
  /// Defaults of every new client: resume on (SetResumeMode), and a
  /// connection that starts in ASCII non-print. The time-out bounds each wait
  /// of a receive or a write (a whole reply may take kReplyTimeouts of them,
  /// more for long replies); the transfer buffer is the block size of data
  /// transfers (64 KiB moves large files markedly faster than 2 KiB).
  ///
  /// The resume rule (Image and other binary transfers; text transfers never
  /// resume): a download continues a local file, with REST, only when it is
  /// shorter than the size SIZE tells and, where the server answers MDTM, it
  /// was last changed in a later second than the remote file; otherwise the
  /// local file is replaced. An upload continues a remote copy, with APPE,
  /// only when SIZE confirms it above 0 and below the local size and, where
  /// MDTM is answered, it was last changed in a later second than the local
  /// file; otherwise STOR (or STOU) replaces it. So an interrupted transfer
  /// is continued, and an older, different or larger copy is replaced: a
  /// time of the same second is no evidence either way, as MDTM tells whole
  /// seconds.
  CFTPClient();
  /// Takes ownership of socket (the control socket; null gives a client that
  /// never connects). timeout: seconds for every receive and write;
  /// bufferSize: bytes of the transfer buffer (at least 2 are used);
  /// responseWait: milliseconds to pause after each control receive.
  explicit CFTPClient(nsSocket::IBlockingSocket* socket, unsigned int timeout = 10,
                      unsigned int bufferSize = 2048, unsigned int responseWait = 0);
  /// Takes over other's control socket and current representation (other
  /// keeps neither and counts as not connected) and copies the rest; the
  /// observers are attached to the copy two-way.
  CFTPClient(CFTPClient& other);
  CFTPClient& operator=(const CFTPClient&) = delete;
  /// Aborts a transfer in progress, logs out when connected, detaches every
  /// observer and closes what is still open.
  virtual ~CFTPClient();

  bool IsConnected() const;
  bool IsTransferringData() const { return m_fTransferInProgress; }
  /// Whether the control connection runs TLS (see CTlsSettings).
  bool IsTlsActive() const;
  /// The TLS version and cipher of the control connection:
  /// "TLSv1.3", "TLS_AES_256_GCM_SHA384"; "" without TLS.
  std::string TlsProtocol() const;
  std::string TlsCipher() const;
  void SetResumeMode(bool resume) { m_fResumeIfPossible = resume; }
  /// With keep true, Login ends in the folder the server's logon lands in (the
  /// user's home on most servers) instead of changing to "/" at the end, so
  /// that relative paths name files there. Off by default.
  void SetKeepLogonFolder(bool keep) { m_fKeepLogonFolder = keep; }

  /// Null is ignored; attaching twice keeps one attachment. Attaching,
  /// detaching and destroying clients and observers are safe from several
  /// threads at once: one observer may watch clients that run on threads of
  /// their own, and then gets its calls on those threads (it guards its own
  /// state). An observer must outlive the calls a running client makes to it.
  void AttachObserver(CNotification* observer);
  void DetachObserver(CNotification* observer);

  /// A copy of the argument of the last Login.
  const CLogonInfo& LastLogonInfo() const { return m_LastLogonInfo; }

  // ---- Logon --------------------------------------------------------------

  /// Connects (to the firewall when there is one) and runs the logon sequence
  /// of info's firewall type, then changes to "/" (unless SetKeepLogonFolder
  /// asked to stay where the logon lands). True when logged on.
  /// "Logon failed." reaches OnError when the sequence itself ends in failure.
  bool Login(const CLogonInfo& info);

  // ---- Service commands (one command each; int results as above) ---------

  /// During a transfer: only asks the transfer to stop after the block in
  /// hand, and gives 0. Otherwise clears that request and sends "ABOR".
  int Abort();
  /// "ALLO 100", or "ALLO 100 R 10" with a record size.
  int Allocate(int size, const int* recordSize = nullptr);
  int ChangeToParentDirectory();                             // "CDUP"
  int ChangeWorkingDirectory(const std::string& directory);  // "CWD dir"
  int PrintWorkingDirectory();                               // "PWD"
  int MakeDirectory(const std::string& directory);           // "MKD dir"
  int RemoveDirectory(const std::string& directory);         // "RMD dir"
  int Delete(const std::string& file);                       // "DELE file"
  /// "RNFR from"; a 3xx reply leads to "RNTO to", whose reply decides. A 4xx
  /// or 5xx reply to RNFR gives 1 and sends no RNTO.
  int Rename(const std::string& from, const std::string& to);
  /// "TYPE I" (its reply is not evaluated), then "SIZE file". size is the
  /// number at the start of the SIZE reply's text from its fifth character
  /// on, 0 when there is none ("550 No such file" => 0, result 1).
  /// The server's type is Image afterwards: a 2xx reply to TYPE I records
  /// Image as the current representation, so that the next transfer sends
  /// the TYPE it needs.
  int FileSize(const std::string& file, std::int64_t& size);
  /// "MDTM file". time is the YYYYMMDDhhmmss text of the reply, without
  /// fractions of a second; −1 when the reply holds no such text.
  ///   "213 20240305143000.123" => "20240305143000", result 0
  ///   "213 202403051430"       => "", result −1
  int FileModificationTime(const std::string& file, std::string& time);
  /// As the text form, broken down into time (every other field 0):
  ///   "213 20240305143000" => tm_year 124, tm_mon 2, tm_mday 5, 14:30:00
  int FileModificationTime(const std::string& file, std::tm& time);
  int FileStructure(const CStructure& structure);  // "STRU F|R|P"
  int TransferMode(const CTransferMode& mode);     // "MODE S|B|C"
  int Help(const std::string& topic);              // "HELP", "HELP topic"
  int Status(const std::string& path);             // "STAT", "STAT path"
  int SiteParameters(const std::string& text);     // "SITE text"
  int StructureMount(const std::string& path);     // "SMNT path"
  int Reinitialize();                              // "REIN"
  int System();                                    // "SYST"
  int Noop();                                      // "NOOP"
  /// "QUIT"; when a reply arrives the control connection is closed and the
  /// reply decides. −1 (and the connection stays) when nothing was sent or
  /// no valid reply was read.
  int Logout();

  // ==== Data connections, transfers, listings, one-call transfers ==========
  // Implemented in FTPDataTransfer.cpp and FTPTransfers.cpp.

  /// "TYPE A", "TYPE E", "TYPE I" or "TYPE L size"; ASCII and EBCDIC add
  /// " N", " T" or " C" for their format. An accepted type is remembered as
  /// the server's current one.
  ///   (ASCII, NonPrint) => "TYPE A N";   (LocalByte), 8 => "TYPE L 8"
  /// A server that refuses "TYPE A N" with 500, 501 or 504 gets one more try
  /// as "TYPE A" (the same type), whose reply decides.
  int RepresentationType(const CRepresentation& representation, unsigned long size = 0);
  /// "PASV"; on a 2xx reply ip and port (host byte order) are read from the
  /// "(h1,h2,h3,h4,p1,p2)" of its text, −1 when that does not parse (any
  /// character but digits and the separators, a space included, or a number
  /// above 255).
  ///   "227 Entering Passive Mode (10,0,0,5,4,1)"  => 0, 10.0.0.5, 1025
  ///   "227 Entering Passive Mode (10,0,0,5, 4,1)" => −1
  /// Data connections use only the port: they go to the control
  /// connection's peer whatever host the reply names.
  int Passive(unsigned long& ip, unsigned short& port);
  /// "PORT h1,h2,h3,h4,p1,p2": ("192.168.1.5", 1025) => "PORT 192,168,1,5,4,1".
  /// −1 with OnError and nothing sent when ip is not four decimal numbers of
  /// 0 to 255 joined by dots: ("10.0.0.256", 21) => −1.
  int DataPort(const std::string& ip, unsigned short port);
  /// "REST offset"; 0 for a 3xx reply, 1 for 4xx or 5xx, −1 otherwise.
  int Restart(std::uint64_t offset);

  /// Downloads remoteFile into localFile (code-page text). With resume on
  /// and the evidence of the resume rule (see the constructor) the local
  /// file is appended to and REST asks for the rest; otherwise it is
  /// replaced. The local file is opened for writing only once data arrive
  /// (or the transfer of an empty file succeeded): a download the server
  /// refuses leaves an existing local file as it was and creates none. ASCII
  /// downloads write LF for each CR LF of the wire. True when the transfer
  /// ended with a 2xx reply and, for Image when the server told the size
  /// (SIZE), the local length equals it; a different length after such a
  /// transfer, or a local write that failed, gives false with "Maybe not
  /// enough disc space". A transfer that failed by itself (426, a time-out, a
  /// reset) gives false with its own message only. flag is handed to
  /// OnDownloadEnd. In active mode reply gets the reply to RETR; in passive
  /// mode it is left alone.
  bool DownloadFile(const std::string& remoteFile, const std::string& localFile, CReply& reply,
                    bool flag, const CRepresentation& representation, bool passive);
  /// Uploads localFile (code-page text) to remoteFile: with resume on and a
  /// remote copy the resume rule accepts (see the constructor), APPE sends
  /// the local file from the remote size on; otherwise STOU when unique, else
  /// STOR, which replaces whatever is there. ASCII uploads send CR LF for
  /// each LF without a CR before it. True when the transfer ended with a 2xx
  /// reply, the local file was read to its end (a folder or a failed read
  /// gives false, reported) and, for binary types, its length did not change
  /// while it was sent; after an Image upload by STOR or APPE, SIZE is asked
  /// and a length other than the file's gives false ("The server holds N
  /// bytes of ..."), while a refused SIZE leaves the result as it was.
  /// reply as in DownloadFile.
  bool UploadFile(const std::string& localFile, const std::string& remoteFile, CReply& reply,
                  bool unique, const CRepresentation& representation, bool passive);
  /// DownloadFile and UploadFile with a wide (UTF-16) local path, which any
  /// folder name can take whatever the locale; observers and error texts
  /// get the path in the code page ("?" where it cannot spell a character).
  bool DownloadFile(const std::string& remoteFile, const std::wstring& localFile, CReply& reply,
                    bool flag, const CRepresentation& representation, bool passive);
  bool UploadFile(const std::wstring& localFile, const std::string& remoteFile, CReply& reply,
                  bool unique, const CRepresentation& representation, bool passive);

  /// LIST path (plain "LIST" for ""), in ASCII. entries is replaced by one
  /// entry per line that parses (EPLF, UNIX, MultiNet, MS-DOS), each with
  /// path as its Path(). Lines may end in "\r\n" or "\n" alone, and a last
  /// line without any line end counts too. False, with entries untouched,
  /// when the transfer fails.
  bool List(const std::string& path, std::vector<nsSP::RCIPtr<CFTPFileStatus>>& entries,
            bool passive);
  /// As above; lines gets every line with path put in front as given:
  ///   "/sub" and "-rw-r--r-- ... a" => "/sub-rw-r--r-- ... a"
  bool List(const std::string& path, std::vector<std::string>& lines, bool passive);
  /// NLST; every line becomes an entry with that name and path, nothing else.
  bool NameList(const std::string& path, std::vector<nsSP::RCIPtr<CFTPFileStatus>>& entries,
                bool passive);
  bool NameList(const std::string& path, std::vector<std::string>& lines, bool passive);

  // ==== FEAT, extended passive and active mode, IPv6, machine listings =====
  // Implemented in FTPExtended.cpp. A host that calls none of these sees the
  // protocol of the members above on IPv4, with one addition: a host name
  // without IPv4 address (or an IPv6 literal such as "::1") now reaches the
  // server over IPv6, where it failed before.

  /// The addresses Login may connect to: Any (the default) tries the host's
  /// IPv4 addresses first, then its IPv6 ones, until one accepts; IPv4 or
  /// IPv6 use that family only. Data connections follow the family of the
  /// control connection. Takes effect at the next Login.
  void SetAddressFamily(nsSocket::T_enFamily family) { m_enAddressFamily = family; }
  nsSocket::T_enFamily AddressFamily() const { return m_enAddressFamily; }

  /// Extended passive mode, off by default. When on, a passive data
  /// connection asks EPSV first; a 5xx answer makes the client use PASV for
  /// the rest of the control connection. On an IPv6 control connection EPSV
  /// is asked first whatever this setting, as PASV cannot name an IPv6
  /// address (the same fallback applies).
  void SetExtendedPassive(bool on) { m_fExtendedPassive = on; }
  bool IsExtendedPassive() const { return m_fExtendedPassive; }

  /// Seconds an open data connection may stay quiet before its transfer
  /// fails: no byte received, or none of an upload's bytes taken by the
  /// server (an upload's end waits until the server has acknowledged every
  /// byte, as long as it keeps taking some). 0, the default, is the time-out
  /// given at construction. Connecting, the server's data connection in
  /// active mode and command replies keep that time-out; a long idle
  /// time-out rides out a link that goes silent for a while.
  ///   SetDataIdleTimeout(120) => a download survives a 60 s outage
  void SetDataIdleTimeout(unsigned int seconds) { m_nDataIdleTimeout = seconds; }
  /// The idle time-out in force (the time-out when none was set).
  unsigned int DataIdleTimeout() const {
    return m_nDataIdleTimeout != 0 ? m_nDataIdleTimeout : m_nTimeout;
  }

  /// The features of the server's FEAT answer, one per line without the
  /// leading space ("MDTM", "MLST type*;size*;modify*;"). FEAT is sent once
  /// per logon, the first time a member needs it, and the answer kept; a
  /// server that refuses FEAT has no features. False, features emptied, when
  /// not connected or no answer could be read.
  bool Features(std::vector<std::string>& features);
  /// Whether FEAT lists name (compared without case with the first word of a
  /// feature line); parameters, when not null, gets the rest of that line.
  ///   "211-Features:" " MLST type*;size*;" "211 End": HasFeature("mlst") true
  bool HasFeature(const std::string& name, std::string* parameters = nullptr);

  /// "EPSV"; on a 2xx reply port is read from its "(|||port|)" (any printable
  /// delimiter instead of "|", the same one four times), −1 when that does
  /// not parse or names port 0; otherwise the result convention.
  ///   "229 Entering Extended Passive Mode (|||6446|)" => 0, port 6446
  int ExtendedPassive(unsigned short& port);
  /// "EPRT |1|10.0.0.5|1025|" or "EPRT |2|::1|1025|" for address's family.
  int ExtendedDataPort(const nsSocket::CSocketAddress& address);

  /// MLSD path (plain "MLSD" for ""): entries is replaced by one entry per
  /// line that parses (see ParseMachineLine in the sources: type, exact size,
  /// modification time as UTC, perm, unique), each with path as its Path();
  /// the listed folder itself (type=cdir) and the folders above it
  /// (type=pdir) are left out. False, entries untouched, when the transfer
  /// fails (a server without MLSD answers 500 or 502).
  bool MachineList(const std::string& path, std::vector<nsSP::RCIPtr<CFTPFileStatus>>& entries,
                   bool passive);
  /// "MLST path" (plain "MLST" for ""): status from the entry line of the
  /// 2xx reply, its name the path the server gives, its Path() path. −1 when
  /// the reply holds no entry line that parses; otherwise the convention.
  int MachineStatus(const std::string& path, CFTPFileStatus& status);

  // ==== Digests, verified transfers, kept times ============================
  // Implemented in FTPHash.cpp. A host that asks for none of this sees no
  // change on the wire, except before a resume (see SetResumeMode's rule in
  // the constructor's comment): where the server can hash part of a file,
  // a download continues a local file (an upload a remote one) only when
  // the digests of the part both sides hold agree, and starts from the
  // beginning otherwise. Only then does FEAT go out for it.

  /// Verification of Image downloads and uploads, off by default. When on,
  /// a transfer that has completed (its closing reply and, where SIZE
  /// answers, its length) is held against the server's digest of the whole
  /// remote file, taken with the strongest algorithm its FEAT offers
  /// (ServerHashAlgorithm); the client's digest of the local file is taken
  /// while the data pass (the kept start of a resumed download is read once).
  /// Digests that differ fail the transfer with
  ///   "The SHA-256 digests differ: the server's is 3a7b..., the local file's 9c1e..."
  /// through OnError. The local file of such a download is removed (it
  /// holds bytes that are not the server's), unless SetKeepMismatchedDownloads
  /// asked to keep it; then it stays under its name and the failure is
  /// reported all the same. A mismatched upload leaves the remote file as
  /// the server stored it. A server without hash command (or that refuses
  /// the one asked) leaves the transfer judged as without verification;
  /// LastVerification() tells which of these happened. STOU uploads (the
  /// server picks the name) and text transfers are not verified.
  void SetVerifyTransfers(bool verify) { m_fVerifyTransfers = verify; }
  bool IsVerifyingTransfers() const { return m_fVerifyTransfers; }
  /// Keep a download whose digest differs from the server's (off by default).
  void SetKeepMismatchedDownloads(bool keep) { m_fKeepMismatched = keep; }
  /// The check of the last DownloadFile or UploadFile (NotAsked before any).
  const CTransferVerification& LastVerification() const { return m_LastVerification; }

  /// Times kept, off by default. When on, an Image or text upload that
  /// succeeded gives the remote file the local file's time of last change
  /// where FEAT offers MFMT, and a download that succeeded gives the local
  /// file the remote file's time where MDTM answers it. So a later resume or
  /// comparison sees the copies' own times, not the times of the transfers.
  void SetKeepFileTimes(bool keep) { m_fKeepFileTimes = keep; }
  bool IsKeepingFileTimes() const { return m_fKeepFileTimes; }

  /// The strongest algorithm the server's FEAT offers through HASH (its
  /// "HASH SHA-256;SHA-1*;MD5" line) or the older commands (XSHA256,
  /// XSHA512, XSHA1 or XSHA, XMD5, XCRC); None when it offers none, or
  /// FEAT is refused or cannot be read.
  ///   " HASH CRC32;MD5;SHA-1*;SHA-256;SHA-512;" => SHA256
  ///   " XMD5" and " XCRC" alone                 => MD5
  CHashAlgorithm ServerHashAlgorithm();
  /// "OPTS HASH SHA-256": the algorithm later HASH commands use. 0 when the
  /// server accepts it; a 2xx reply naming another algorithm gives −1.
  int SelectHashAlgorithm(const CHashAlgorithm& algorithm);
  /// "HASH file". On a 2xx reply of the form "213 SHA-256 0-49 <hex> file"
  /// algorithm, digest (lower case) and the range the server says it hashed
  /// are read from it; −1 when that does not parse.
  int Hash(const std::string& file, CHashAlgorithm& algorithm, std::string& digest,
           std::uint64_t& rangeStart, std::uint64_t& rangeEnd);
  /// "RANG start end" (end inclusive; "RANG 1 0" resets). 0 for a 3xx reply,
  /// 1 for 4xx or 5xx, −1 otherwise.
  int HashRange(std::uint64_t start, std::uint64_t end);
  /// "XSHA256 file" (XSHA512, XSHA1, XMD5, XCRC by algorithm), with
  /// " start end" (end exclusive) when end is above 0: digest from a 2xx
  /// reply whose last line carries it ("250 C248...A49"), in lower case;
  /// −1 when the reply holds no digest of the algorithm's length. A name
  /// with spaces is sent in double quotes: ("a b", 0, 5) => XSHA256 "a b" 0 5.
  int ExtendedHash(const CHashAlgorithm& algorithm, const std::string& file, std::string& digest,
                   std::uint64_t start = 0, std::uint64_t end = 0);
  /// The server's digest of the whole of file with the strongest algorithm
  /// it offers, through HASH (after OPTS HASH when another is selected) or
  /// the X command. 0 with algorithm and digest set; −1 when the server
  /// offers no hash command; otherwise the result of the command asked.
  int RemoteDigest(const std::string& file, CHashAlgorithm& algorithm, std::string& digest);
  /// As RemoteDigest for the first length bytes of file: an X command with
  /// offsets, or RANG then HASH (whose reply must name that range; RANG is
  /// reset afterwards). −1 when the server offers neither or did not hash
  /// that range.
  int RemoteDigestOfStart(const std::string& file, std::uint64_t length, CHashAlgorithm& algorithm,
                          std::string& digest);
  /// "MFMT YYYYMMDDhhmmss file" with seconds (since 1970, UTC).
  ///   1709649000, "a" => "MFMT 20240305143000 a"
  int SetRemoteModificationTime(const std::string& file, long long seconds);

  /// Error codes of FtpGet and FtpPut.
  static constexpr int kFtpNoError = 0;
  static constexpr int kFtpPutUploadFailed = 1;
  static constexpr int kFtpGetFolderNotCreated = 2;
  static constexpr int kFtpGetDownloadFailed = 3;

  /// Logs on to server (port 21) as the anonymous user, lists the folder of
  /// remote and downloads the entry named like remote's last component (the
  /// name compared as FileName: case and separators do not matter) into
  /// localFolder (code-page text, an absolute path; missing levels are
  /// created without touching the current folder), replacing an older copy.
  /// observer, when not null, is attached for the download. protocol is
  /// emptied and gets one line:
  ///   "Download '/pub/data.bin' to '/in/data.bin' 12kbytes\n"   errorCode 0
  ///   "Could not download '/pub/data.bin' to '/in/data.bin'\n"  kFtpGetDownloadFailed
  ///   "Could not found file data.bin for download\n"             kFtpGetDownloadFailed
  ///   "Can't create folder 'in/data.bin'\n"                      kFtpGetFolderNotCreated
  ///   "Can't create folder 'data.bin'\n" (null or empty folder)  kFtpGetFolderNotCreated
  ///   "No server defined\n", "Login failed\n"                   errorCode 0
  void FtpGet(const char* server, const char* remote, const char* localFolder,
              std::string& protocol, int& errorCode, CNotification* observer, bool flag);
  /// Logs on to server (port 21) as the anonymous user and uploads local
  /// (code-page text) to remote with STOR, replacing whatever is there
  /// (never appending, whatever the resume mode). protocol is set to
  ///   "Upload file a.bin to /in/a.bin\n"                          errorCode 0
  ///   "Could not upload file a.bin to /in/a.bin\n" + STOR's reply kFtpPutUploadFailed
  ///   "Could not open IP host\n" when the logon fails            errorCode 0
  /// and stays empty when server, local or remote is missing.
  void FtpPut(const char* server, const char* local, const char* remote, std::string& protocol,
              int& errorCode, CNotification* observer);

 protected:
  bool ExecuteDatachannelCommand(const CDatachannelCmd& command, const std::string& path,
                                 const CRepresentation& representation, bool passive,
                                 std::uint64_t offset, ITransferNotification* data, CReply& reply);

 private:
  // The transfers of both path forms: local is the path, shown its text for
  // observers and errors.
  bool Download(const std::string& remoteFile, const std::wstring& local, const std::string& shown,
                CReply& reply, bool flag, const CRepresentation& representation, bool passive);
  bool Upload(const std::wstring& local, const std::string& shown, const std::string& remoteFile,
              CReply& reply, bool unique, const CRepresentation& representation, bool passive);
  std::string GetCmdString(const CDatachannelCmd& command, const std::string& path) const;
  bool OpenPassiveDataConnection(nsSocket::IBlockingSocket& dataSocket,
                                 const CDatachannelCmd& command, const std::string& path,
                                 std::uint64_t offset);
  bool OpenActiveDataConnection(nsSocket::IBlockingSocket& dataSocket,
                                const CDatachannelCmd& command, const std::string& path,
                                std::uint64_t offset, CReply& reply);
  bool TransferData(const CDatachannelCmd& command, ITransferNotification* data,
                    nsSocket::IBlockingSocket& dataSocket);
  bool ReceiveData(ITransferNotification* data, nsSocket::IBlockingSocket& dataSocket);
  bool SendData(ITransferNotification* data, nsSocket::IBlockingSocket& dataSocket);
  /// Runs loop, the receive or send loop on dataSocket; true when it moved
  /// every byte. A broken connection goes to BrokenTransfer, a stop by Abort
  /// to AbortAfterTransfer; both give false.
  bool MovedAllBytes(nsSocket::IBlockingSocket& dataSocket, const std::function<void()>& loop);
  static bool GetIpAddressFromResponse(const std::string& text, unsigned long& ip,
                                       unsigned short& port);
  /// After a transfer stopped by Abort: closes the data connection, sends
  /// ABOR and reads the replies it draws (the transfer command's and ABOR's
  /// own), so that the next command gets its own reply.
  void AbortAfterTransfer(nsSocket::IBlockingSocket& dataSocket);
  /// Reads one reply the server may still owe for a transfer, if it arrives
  /// within the receive time-out; silence is no failure.
  void ReadLateReply();
  /// A data connection failed (failure: the socket's message; its socket is
  /// cleaned up already): ends the transfer, reports failure and reads the
  /// reply the server owes for the broken transfer. Always false.
  bool BrokenTransfer(const std::string& failure);
  /// REST offset before a RETR, STOR or APPE when resume is on and offset
  /// is not 0; false when REST was needed and not taken.
  bool RestartForResume(const CDatachannelCmd& command, std::uint64_t offset);
  /// After an Image upload the server's 226 came for: false (reported) when
  /// SIZE names a length other than size; true when it names size or no
  /// length at all (refused, unanswered, not a number).
  bool StoredAsSent(const std::string& remoteFile, std::int64_t size);
  /// Runs LIST, NLST or MLSD on path as ASCII and replaces lines with the
  /// lines of the answer ("\r\n" or "\n" ended, the last one with or
  /// without its line end), without their line ends; false (lines
  /// untouched) when the transfer failed.
  bool ReceiveLines(const CDatachannelCmd& command, const std::string& path, bool passive,
                    std::vector<std::string>& lines);
  /// As ReceiveLines, each line with path put before it (the string forms
  /// of List and NameList).
  bool ReceiveLinesAfterPath(const CDatachannelCmd& command, const std::string& path, bool passive,
                             std::vector<std::string>& lines);
  /// As ReceiveLines, replacing entries with one entry per line that parse
  /// takes (it fills the entry from the line; false leaves the line out),
  /// each with path as its Path(); entries untouched when the transfer failed.
  bool ReceiveEntries(const CDatachannelCmd& command, const std::string& path, bool passive,
                      std::vector<nsSP::RCIPtr<CFTPFileStatus>>& entries,
                      const std::function<bool(std::string&, CFTPFileStatus&)>& parse);
  /// The address of the server end of the control connection (the only
  /// host data connections may involve); false, with "Cannot determine the
  /// address of the server" through OnError, when it cannot be learnt.
  bool ControlPeer(nsSocket::CSocketAddress& peer);
  /// The port of a passive data connection: EPSV (when it is to be asked),
  /// then PASV. False, with an OnError for an unusable EPSV reply, when
  /// neither gave one.
  bool PassivePort(const nsSocket::CSocketAddress& server, unsigned short& port);
  /// EPSV's result by the convention, with the reply read.
  int ExtendedPassive(unsigned short& port, CReply& reply);
  /// PORT for an IPv4 address, EPRT for an IPv6 one.
  int AnnounceDataPort(const nsSocket::CSocketAddress& address);
  static bool GetPortFromExtendedResponse(const std::string& text, unsigned short& port);
  /// After a transfer that succeeded: holds localDigest (of algorithm; None
  /// when the server offers no hash) against the server's digest of
  /// remoteFile and records the outcome in LastVerification. False, with
  /// OnError naming both digests, only when they differ.
  bool VerifyTransfer(const std::string& remoteFile, const CHashAlgorithm& algorithm,
                      const std::string& localDigest);
  /// The remote file's time (MDTM) given to the local file; a refused MDTM
  /// changes nothing, a local failure is reported.
  void KeepRemoteTime(const std::string& remoteFile, const std::wstring& local,
                      const std::string& localFile);
  /// The local file's time given to the remote file (MFMT) where FEAT offers it.
  void KeepLocalTime(const std::wstring& local, const std::string& remoteFile);

  // ==== end of the data-connection block ====================================

 protected:
  const TObserverSet& GetObservers() const { return m_setObservers; }

 private:
  bool OpenControlChannel(const std::string& host, unsigned short port);
  /// Puts the control socket in or out of its TLS wrapper for a logon with
  /// or without TLS; false (with OnError) when the TLS settings are unusable.
  bool PrepareTls(const CLogonInfo& info);
  /// The TLS handshake of the control connection; closes it on failure.
  bool StartControlTls(const CLogonInfo& info);
  /// The TLS steps of a logon after the greeting and before USER (AUTH TLS
  /// and the handshake when explicit, PBSZ 0, PROT P); closes the
  /// connection on failure.
  bool NegotiateTls(const CLogonInfo& info);
  /// Runs TLS on a freshly opened data connection when the logon protects
  /// data; false with OnError otherwise.
  bool SecureDataConnection(nsSocket::IBlockingSocket& dataSocket);
  void CloseControlChannel();
  bool SendCommand(const std::string& command);
  bool SendCommand(const std::string& command, CReply& reply);
  /// As SendCommand(command), showing observers shownCommand in its place
  /// (the masked form of a command that carries a password).
  bool SendCommandShown(const std::string& command, const std::string& shownCommand);
  bool GetResponse(CReply& reply);
  bool GetSingleResponseLine(std::string& line);
  /// When one reply started and how many bytes it has brought so far: the
  /// time a reply may take grows with its size (see GetSingleResponseLine).
  struct ReplyPace {
    std::chrono::steady_clock::time_point start;
    std::size_t bytes = 0;
  };
  bool GetSingleResponseLine(std::string& line, ReplyPace& pace);
  /// Receives from the control connection into the reply queue until it
  /// holds a whole line, within the bounds of one reply (kMaxReplySize, the
  /// time pace allows); false, with the connection dropped, otherwise.
  bool ReceiveReplyLines(ReplyPace& pace);
  /// Appends the first received bytes of the buffer to the pending rest and
  /// queues each complete line; the cost of what it queued (each line's
  /// bytes and 32 more).
  std::size_t QueueCompleteLines(std::size_t received);
  /// Takes the first queued line, without its CR LF.
  void TakeQueuedLine(std::string& line);
  /// A failure that leaves the reply stream unusable: reports message with
  /// the caller's source position (PELTOOLS_FTP_SITE), drops the lines still
  /// queued and cleans the control connection up. Always false.
  bool DropControlConnection(const std::string& message, const char* sourceFile,
                             unsigned long line);
  /// Runs step, calls of socket's. When the socket throws, the exception's
  /// message goes to the observers with the caller's source position
  /// (PELTOOLS_FTP_SITE), or to none for PELTOOLS_FTP_UNREPORTED, and into
  /// *failure when given; socket is cleaned up (the control socket together
  /// with the lines queued from it); the answer is false. True when step
  /// ran through.
  bool RunSocketStep(nsSocket::IBlockingSocket& socket, const std::function<void()>& step,
                     const char* sourceFile, unsigned long line, std::string* failure = nullptr);
  int SimpleErrorCheck(const CReply& reply) const;
  void ReportError(const std::string& message, const std::string& sourceFile,
                   unsigned long line) const;
  /// Closes the control socket after a failure, ignoring errors, and drops
  /// the unterminated rest of a line of that connection.
  void CleanupControlChannel();
  /// Sends command and answers by the result convention.
  int SendSimpleCommand(const std::string& command);
  /// The time-out as the socket calls take it.
  int TimeoutSeconds() const;
  /// The data-idle time-out as the socket calls take it.
  int IdleTimeoutSeconds() const;
  /// After the last block of an upload: half-closes the data connection,
  /// waits for the closing reply while the server takes the queued bytes,
  /// and reads it. False (with OnError; ABOR sent) when the server took
  /// nothing for the idle time-out.
  bool EndUpload(nsSocket::IBlockingSocket& dataSocket);
  /// Waits until the control connection can be read, as long as the bytes
  /// queued on queued (null: not watched) keep being acknowledged within
  /// the idle time-out. False when that time passed without progress.
  bool AwaitUploadReply(const nsSocket::IBlockingSocket* queued);

  /// Calls f(observer) for each attached observer in the set's order. An
  /// observer that detaches itself (or another) inside the call is safe: it
  /// gets no further call of this round.
  template <class F>
  void Notify(F&& f) const {
    for (CNotification* observer : ObserverSnapshot()) {
      if (IsAttached(observer)) f(*observer);
    }
  }
  /// The attached observers and whether one still is, read under the lock
  /// that every attachment and detachment takes (from any thread).
  TObserverSet ObserverSnapshot() const;
  bool IsAttached(CNotification* observer) const;

  std::uint32_t m_nTimeout;
  std::uint32_t m_nResponseWait;
  std::string m_strEolCharacterSequence;
  std::vector<char> m_vBuffer;
  std::queue<std::string> m_qResponseBuffer;
  // The start of a line whose line feed has not arrived yet.
  std::string m_strPartialLine;
  std::unique_ptr<CRepresentation> m_apCurrentRepresentation;
  std::unique_ptr<nsSocket::IBlockingSocket> m_apSckControlConnection;
  bool m_fTransferInProgress = false;
  bool m_fAbortTransfer = false;
  bool m_fResumeIfPossible = true;
  bool m_fKeepLogonFolder = false;
  TObserverSet m_setObservers;
  CLogonInfo m_LastLogonInfo;
  nsSocket::T_enFamily m_enAddressFamily = nsSocket::T_enFamily::Any;
  bool m_fExtendedPassive = false;
  std::uint32_t m_nDataIdleTimeout = 0;
  // Per control connection: EPSV was refused with 5xx; FEAT was answered.
  bool m_fExtendedPassiveRefused = false;
  bool m_fFeaturesKnown = false;
  std::vector<std::string> m_vFeatures;
  // The algorithm HASH uses on this connection: FEAT's "*" mark, then what
  // OPTS HASH selected.
  CHashAlgorithm m_HashSelected = CHashAlgorithm::None();
  bool m_fVerifyTransfers = false;
  bool m_fKeepMismatched = false;
  bool m_fKeepFileTimes = false;
  CTransferVerification m_LastVerification;
};

}  // namespace nsFTP
