// CHttpBlockingSocket's header-line and response readers over a socket whose
// receives play the input in chunks. A model of the byte stream checks every
// result: each line is the next bytes up to a line feed (cut to the caller's
// size), nothing is lost or repeated between the readers, and no read writes
// past the size it was given (the caller's buffers are exactly that size, so
// the address sanitizer sees any byte beyond).
#pragma once

#include <peltools/BlockingSocket.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/harness/Harness.h"

namespace peltools::fuzz {

namespace http_detail {

struct Stream {
  std::string bytes;
  std::size_t pos = 0;
  unsigned chunkLimit = 0;  // 0: as much as asked
  bool endThrows = false;   // past the end: time-out instead of the peer's close
  std::string delivered;    // everything Receive handed out
};

// Receive plays the stream; everything else of the socket stays unused.
class PlayingSocket : public nsSocket::CHttpBlockingSocket {
 public:
  explicit PlayingSocket(Stream& stream) : stream_(&stream) {}
  PlayingSocket(const PlayingSocket&) = default;

  int Receive(char* buffer, int size, int /*seconds*/) const override {
    if (stream_->pos >= stream_->bytes.size()) {
      if (stream_->endThrows) throw nsSocket::CBlockingSocketException("Receive timeout", 0);
      return 0;
    }
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(size, 0)),
                                          stream_->bytes.size() - stream_->pos);
    if (stream_->chunkLimit != 0) n = std::min<std::size_t>(n, stream_->chunkLimit);
    std::memcpy(buffer, stream_->bytes.data() + stream_->pos, n);
    stream_->delivered.append(stream_->bytes, stream_->pos, n);
    stream_->pos += n;
    return static_cast<int>(n);
  }

 private:
  Stream* stream_;
};

}  // namespace http_detail

inline void RunHttpRead(const std::uint8_t* data, std::size_t size, Findings& findings) {
  using http_detail::PlayingSocket;
  ByteReader in(data, size);
  http_detail::Stream stream;
  const std::uint8_t options = in.Byte();
  stream.chunkLimit = in.Byte();
  stream.endThrows = (options & 1) != 0;
  const unsigned lines = in.Byte() % 16;
  std::string sizes = in.Bytes(16);
  sizes.resize(16, '\x40');
  stream.bytes = in.Rest();

  auto socket = std::make_unique<PlayingSocket>(stream);
  // What the model says the socket holds: delivered but not yet handed on.
  std::size_t consumed = 0;
  auto held = [&] { return stream.delivered.substr(consumed); };

  for (unsigned i = 0; i < lines; ++i) {
    // Line sizes 1 to 256: 1 leaves room for the terminating zero only.
    const int lineSize = static_cast<unsigned char>(sizes[i]) + 1;
    auto line = std::make_unique<char[]>(static_cast<std::size_t>(lineSize));
    const std::string before = held();
    int copied = 0;
    try {
      copied = socket->ReadHttpHeaderLine(line.get(), lineSize, 1);
    } catch (nsSocket::CBlockingSocketException&) {
      // No line feed in the held bytes: the peer stopped, or a line longer
      // than the read buffer. What is held stays held.
      const std::string now = held();
      findings.Check(now.find('\n') == std::string::npos, "ReadHeaderLine thrown with a line held");
      findings.Check(stream.pos >= stream.bytes.size() ||
                         now.size() >= static_cast<std::size_t>(PlayingSocket::kReadBufferSize),
                     "ReadHeaderLine thrown while data could still come");
      break;
    }
    const std::string now = held();
    const std::size_t lf = now.find('\n');
    if (!findings.Check(lf != std::string::npos, "a header line without its line feed")) return;
    const std::size_t lineLength = lf + 1;
    const std::size_t expected =
        std::min<std::size_t>(lineLength, static_cast<std::size_t>(lineSize - 1));
    findings.Check(copied == static_cast<int>(expected), "header line of the wrong length");
    findings.Check(std::memcmp(line.get(), now.data(), expected) == 0 && line[expected] == '\0',
                   "header line differs from the stream");
    consumed += lineLength;

    // A copy continues with the same held bytes and a buffer of its own.
    if ((options & 2) != 0 && i == 0) {
      auto copy = std::make_unique<PlayingSocket>(*socket);
      socket = std::move(copy);
    }
  }

  // The body in pieces of the remaining sizes; what does not fit a piece
  // waits for the next one.
  for (unsigned i = lines; i < 16; ++i) {
    const int pieceSize = static_cast<unsigned char>(sizes[i]) * 8 + 1;
    auto piece = std::make_unique<char[]>(static_cast<std::size_t>(pieceSize));
    int got = 0;
    try {
      got = socket->ReadHttpResponse(piece.get(), pieceSize, 1);
    } catch (nsSocket::CBlockingSocketException&) {
      return;  // a time-out ends the body; what it had read is the caller's loss
    }
    if (!findings.Check(got >= 0 && got <= pieceSize, "ReadHttpResponse beyond its size")) return;
    const std::string now = held();
    findings.Check(now.compare(0, static_cast<std::size_t>(got), piece.get(),
                               static_cast<std::size_t>(got)) == 0 &&
                       now.size() >= static_cast<std::size_t>(got),
                   "body differs from the stream");
    consumed += static_cast<std::size_t>(got);
    if (got < pieceSize) {
      findings.Check(stream.pos >= stream.bytes.size() && held().empty(),
                     "a short body piece before the end");
      break;
    }
  }
}

}  // namespace peltools::fuzz
