// A socket that plays a script instead of talking to a network, for running
// the FTP client on fuzz input.
//
// The script is the server's side of a whole session: the control stream
// first, then one section per data connection, in the order the connections
// are made, each section ended by kDataSeparator. Receive hands out the next
// bytes of its socket's section in chunks (of the size asked for, or smaller
// when a chunk limit is set); past the end it returns 0, as after the peer's
// close, or throws the time-out exception. Every socket the client makes
// (CreateInstance) shares the script. Receive never blocks; a wait for
// readability on a section whose end plays a time-out lasts the client's
// time-out, as on a silent real peer.
//
// The socket checks the client's side as it goes: each control write is one
// command line, a data connection goes to the server's own address and to no
// other, and no write follows a closed socket.
#pragma once

#include <peltools/BlockingSocket.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/harness/Harness.h"

namespace peltools::fuzz {

/// Ends the control stream and each data section of a script.
inline constexpr std::string_view kDataSeparator = "%%DATA%%\n";

/// The address every name resolves to, and the peer of every connection.
inline constexpr std::uint32_t kServerAddress = 0x7F000001;  // 127.0.0.1

struct ScriptOptions {
  unsigned chunkLimit = 0;        // 0: whole requests; else chunks of 1 to chunkLimit bytes
  bool controlEndThrows = false;  // control stream exhausted: time-out, else close
  bool dataEndThrows = false;     // data section exhausted: time-out, else close
  unsigned failWriteAt = 0;       // the n-th write (1-based) throws "Send timeout"; 0 never
  bool failResolve = false;       // GetHostByName throws
  bool failDataConnect = false;   // Connect of a data socket throws
  bool strangerFirst = false;     // the first accepted connection comes from another host
};

class Script {
 public:
  Script(std::string_view text, const ScriptOptions& options, Findings& findings)
      : options_(options), findings_(findings), chunkState_(options.chunkLimit * 2654435761u + 1) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = text.find(kDataSeparator, start);
      sections_.emplace_back(
          text.substr(start, end == std::string_view::npos ? text.size() - start : end - start));
      if (end == std::string_view::npos) break;
      start = end + kDataSeparator.size();
    }
  }

  const ScriptOptions& Options() const { return options_; }
  Findings& Check() { return findings_; }

  /// Index of the next data section; the control stream is section 0.
  std::size_t TakeDataSection() {
    ++dataConnections_;
    lastDataDelivered_.clear();
    return nextSection_ < sections_.size() ? nextSection_++ : sections_.size();
  }
  std::size_t DataConnections() const { return dataConnections_; }

  /// Bytes for one receive of at most size from section index at offset.
  std::string_view Chunk(std::size_t index, std::size_t offset, int size) {
    if (index >= sections_.size() || size <= 0) return {};
    const std::string& s = sections_[index];
    if (offset >= s.size()) return {};
    std::size_t n = std::min(static_cast<std::size_t>(size), s.size() - offset);
    if (options_.chunkLimit != 0) {
      chunkState_ = chunkState_ * 1103515245u + 12345u;
      n = std::min<std::size_t>(n, 1 + (chunkState_ >> 16) % options_.chunkLimit);
    }
    return std::string_view(s).substr(offset, n);
  }
  bool SectionLeft(std::size_t index, std::size_t offset) const {
    return index < sections_.size() && offset < sections_[index].size();
  }

  /// Counts writes; true when this one is to fail.
  bool WriteFails() { return options_.failWriteAt != 0 && ++writes_ == options_.failWriteAt; }

  /// Every command line the client wrote, without "\r\n".
  std::vector<std::string>& Commands() { return commands_; }
  /// What the data connections received from the client, in order.
  std::string& Uploaded() { return uploaded_; }
  /// What the last data connection delivered to the client.
  std::string& LastDataDelivered() { return lastDataDelivered_; }
  bool FirstAccept() { return acceptCount_++ == 0; }
  unsigned NextId() { return ++ids_; }

 private:
  ScriptOptions options_;
  Findings& findings_;
  std::vector<std::string> sections_;
  std::size_t nextSection_ = 1;
  std::size_t dataConnections_ = 0;
  std::uint32_t chunkState_;
  unsigned writes_ = 0;
  unsigned acceptCount_ = 0;
  unsigned ids_ = 0;
  std::vector<std::string> commands_;
  std::string uploaded_;
  std::string lastDataDelivered_;
};

class ScriptSocket : public nsSocket::IBlockingSocket {
 public:
  enum class Role { Control, Data };

  /// open: starts connected (for driving single commands without a logon).
  ScriptSocket(Script& script, Role role, bool open = false)
      : script_(&script), role_(role), id_(script.NextId()), open_(open) {}

  nsSocket::IBlockingSocket* CreateInstance() const override {
    return new ScriptSocket(*script_, Role::Data);
  }
  void Create(int /*type*/) override {
    open_ = true;
    listening_ = false;
  }
  void Connect(const sockaddr* address) const override {
    if (!Address(address) || role_ == Role::Control) return;
    if (script_->Options().failDataConnect)
      throw nsSocket::CBlockingSocketException("Connect", 111);
    const nsSocket::CSockAddr target(*address);
    script_->Check().Check(target.IPAddr() == kServerAddress,
                           "a data connection to another host than the server");
    section_ = script_->TakeDataSection();
    offset_ = 0;
  }
  void Bind(const sockaddr* address) const override { (void)Address(address); }
  void Listen() const override { listening_ = true; }
  void Cleanup() override {
    open_ = false;
    listening_ = false;
  }
  bool Accept(nsSocket::IBlockingSocket& connected, sockaddr* peer) const override {
    auto* socket = dynamic_cast<ScriptSocket*>(&connected);
    if (socket == nullptr) throw nsSocket::CBlockingSocketException("Accept", 22);
    const bool stranger = script_->Options().strangerFirst && script_->FirstAccept();
    socket->open_ = true;
    if (!stranger) {
      socket->section_ = script_->TakeDataSection();
      socket->offset_ = 0;
    }
    if (peer != nullptr) {
      const nsSocket::CSockAddr from(stranger ? 0x0A090909UL : kServerAddress, 20);
      std::memcpy(peer, static_cast<const sockaddr*>(from), sizeof(nsSocket::CSockAddr));
    }
    return true;
  }
  void Close() override {
    open_ = false;
    listening_ = false;
  }
  int Write(const char* data, int size, int /*seconds*/) const override {
    if (!script_->Check().Check(open_, "a write on a closed socket")) return size;
    if (script_->WriteFails()) throw nsSocket::CBlockingSocketException("Send timeout", 0);
    const std::string_view text(data, static_cast<std::size_t>(std::max(size, 0)));
    if (role_ == Role::Data) {
      script_->Uploaded().append(text);
      return size;
    }
    const bool oneLine =
        text.size() >= 2 && text.substr(text.size() - 2) == "\r\n" &&
        text.substr(0, text.size() - 2).find_first_of(std::string_view("\r\n\0", 3)) ==
            std::string_view::npos;
    script_->Check().Check(oneLine, "a control write that is not one command line");
    script_->Commands().emplace_back(text.substr(0, text.size() >= 2 ? text.size() - 2 : 0));
    return size;
  }
  int Receive(char* buffer, int size, int /*seconds*/) const override {
    script_->Check().Check(open_, "a receive on a closed socket");
    const std::size_t index = role_ == Role::Control ? 0 : section_;
    const std::string_view chunk = script_->Chunk(index, offset_, size);
    if (chunk.empty()) {
      const bool throws = role_ == Role::Control ? script_->Options().controlEndThrows
                                                 : script_->Options().dataEndThrows;
      if (throws) throw nsSocket::CBlockingSocketException("Receive timeout", 0);
      return 0;
    }
    std::memcpy(buffer, chunk.data(), chunk.size());
    offset_ += chunk.size();
    if (role_ == Role::Data) script_->LastDataDelivered().append(chunk);
    return static_cast<int>(chunk.size());
  }
  void GetSockAddr(sockaddr* address) const override {
    // The control connection's own end, and the port a listener got.
    const nsSocket::CSockAddr local(
        kServerAddress, static_cast<unsigned short>(role_ == Role::Control ? 50000 : 40000 + id_));
    std::memcpy(address, static_cast<const sockaddr*>(local), sizeof(nsSocket::CSockAddr));
  }
  // Far above any descriptor the process can have: an OS call on it fails at
  // once instead of touching a real file.
  operator nsSocket::SocketHandle() const override {
    return open_ ? (nsSocket::SocketHandle{1} << 30) + id_ : 0;
  }
  // What poll() would say of a real socket: a listener is readable when a
  // connection waits, and Accept always has one at once; a connected socket
  // is readable while its section has bytes left and after the peer's close
  // (Receive returns 0 at once), but not where the end plays a time-out; a
  // closed socket, or one neither listening nor connected, is not.
  bool CheckReadability() const override {
    if (!open_) return false;
    if (listening_) return true;
    if (role_ == Role::Data && section_ == static_cast<std::size_t>(-1)) return false;
    if (script_->SectionLeft(role_ == Role::Control ? 0 : section_, offset_)) return true;
    const bool throws = role_ == Role::Control ? script_->Options().controlEndThrows
                                               : script_->Options().dataEndThrows;
    return !throws;
  }
  nsSocket::CSockAddr GetHostByName(const char* name, unsigned short port) override {
    script_->Check().Check(name != nullptr, "GetHostByName without a name");
    if (script_->Options().failResolve)
      throw nsSocket::CBlockingSocketException("GetHostByName", 2);
    return nsSocket::CSockAddr(kServerAddress, port);
  }
  const char* GetHostByAddr(const sockaddr* /*address*/) override { return "ftp.example.com"; }

 private:
  bool Address(const sockaddr* address) const {
    return script_->Check().Check(address != nullptr, "an address call without an address");
  }

  Script* script_;
  Role role_;
  unsigned id_;
  bool open_;
  mutable bool listening_ = false;
  // Data sockets: which section they play and how far they are.
  mutable std::size_t section_ = static_cast<std::size_t>(-1);
  mutable std::size_t offset_ = 0;
};

}  // namespace peltools::fuzz
