// The output helpers of DxfFormat.h: the entity heads of a layer, the
// locale-free "%.*f" formatting (a fast path for up to 19 decimals, to_chars
// beyond) and the buffered Sink over a FILE.
#include "dxf/DxfFormat.h"

#include <peltools/Dxf.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace peltools::dxf {
namespace {

__extension__ typedef unsigned __int128 Uint128;

constexpr std::uint64_t kPow10[kMaxFastPrecision + 1] = {
    1ULL,
    10ULL,
    100ULL,
    1000ULL,
    10000ULL,
    100000ULL,
    1000000ULL,
    10000000ULL,
    100000000ULL,
    1000000000ULL,
    10000000000ULL,
    100000000000ULL,
    1000000000000ULL,
    10000000000000ULL,
    100000000000000ULL,
    1000000000000000ULL,
    10000000000000000ULL,
    100000000000000000ULL,
    1000000000000000000ULL,
    10000000000000000000ULL,
};

constexpr char kTwoDigits[] =
    "0001020304050607080910111213141516171819"
    "2021222324252627282930313233343536373839"
    "4041424344454647484950515253545556575859"
    "6061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// n in decimal without leading zeros. Coordinates mostly have one to four
// integer digits; longer ones take the general routine.
inline char* writeUnsigned(char* out, std::uint64_t n) {
  if (n < 10) {
    *out = static_cast<char>('0' + n);
    return out + 1;
  }
  if (n < 100) {
    std::memcpy(out, kTwoDigits + 2 * n, 2);
    return out + 2;
  }
  if (n < 10000) {
    const std::uint64_t high = n / 100;
    const std::uint64_t low = n % 100;
    if (high < 10) {
      *out = static_cast<char>('0' + high);
      std::memcpy(out + 1, kTwoDigits + 2 * low, 2);
      return out + 3;
    }
    std::memcpy(out, kTwoDigits + 2 * high, 2);
    std::memcpy(out + 2, kTwoDigits + 2 * low, 2);
    return out + 4;
  }
  return std::to_chars(out, out + 20, n).ptr;
}

// n < 10000 in decimal without leading zeros and without a branch on its
// length: coordinates of a scan mix one- and two-digit integer parts at
// random, which a branch would mispredict every few numbers. The four padded
// digits are shifted so that the leading zeros fall out (little-endian: the
// first character is the lowest byte); the store may write up to four bytes.
inline char* writeSmallUnsigned(char* out, std::uint32_t n) {
  char padded[4];
  std::memcpy(padded, kTwoDigits + 2 * (n / 100), 2);
  std::memcpy(padded + 2, kTwoDigits + 2 * (n % 100), 2);
  std::uint32_t word;
  std::memcpy(&word, padded, 4);
  const int digits = 1 + (n >= 10) + (n >= 100) + (n >= 1000);
  word >>= 8 * (4 - digits);
  std::memcpy(out, &word, 4);
  return out + digits;
}

// n written as exactly width digits, with leading zeros.
inline char* writePadded(char* out, std::uint64_t n, int width) {
  char* end = out + width;
  char* p = end;
  for (; width >= 2; width -= 2) {
    p -= 2;
    std::memcpy(p, kTwoDigits + 2 * (n % 100), 2);
    n /= 100;
  }
  if (width == 1) *--p = static_cast<char>('0' + n % 10);
  return end;
}

// The decimal digits of a double are those of the exact binary value
// m * 2^e. Scaled by 10^precision it is m * 10^precision * 2^e, which fits in
// 128 bits for a 53-bit m and precision <= 19; the rounding to an integer is
// then exact and ties go to the even neighbour, which is what glibc's printf
// does in the default rounding mode (and what std::to_chars does).
// Precision is a template argument for the common cases so that the division
// by 10^precision becomes a multiplication.
// The usual case of a fixed precision: |value| * 10^P computed in double is
// within (t + 1) * 2^-52 of the exact product once rounded to t and h, and
// well below 2^52. Unless that product lies that close to a half-integer,
// rounding t gives the integer the exact product rounds to, so the digits are
// those of the exact path below. Ties (and near-ties) are left to that path,
// which rounds them to even. Null when undecided.
template <int P>
inline char* fixedDigitsQuick(char* out, double value) {
  constexpr double kScale = static_cast<double>(kPow10[P]);
  const double t = std::fabs(value) * kScale;
  if (!(t < 0x1p52)) return nullptr;  // large, infinite or NaN
  const double h = t + 0.5;
  const auto q = static_cast<std::uint64_t>(h);    // floor: h is positive
  const double rest = h - static_cast<double>(q);  // t's distance above the half-integer below
  const double margin = (t + 1.0) * 0x1p-50;
  if (rest <= margin || rest >= 1.0 - margin) return nullptr;
  // printf keeps the sign of -0.0 and of -0.00001. Branch-free, as the sign
  // of scan coordinates is random.
  *out = '-';
  out += std::signbit(value) ? 1 : 0;
  const std::uint64_t integer = q / kPow10[P];
  if constexpr (std::endian::native == std::endian::little) {
    out = integer < 10000 ? writeSmallUnsigned(out, static_cast<std::uint32_t>(integer))
                          : writeUnsigned(out, integer);
  } else {
    out = writeUnsigned(out, integer);
  }
  if constexpr (P == 0) {
    return out;
  } else {
    *out++ = '.';
    return writePadded(out, q % kPow10[P], P);
  }
}

template <int P>
inline char* fixedDigits(char* out, double value, int precision, std::uint64_t scale) {
  if constexpr (P >= 0) {
    if (char* end = fixedDigitsQuick<P>(out, value)) return end;
    precision = P;
    scale = kPow10[P];
  }
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const bool negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased == 0x7FF) return nullptr;  // infinity or NaN
  int exponent = -1074;                 // subnormal (or zero)
  if (biased != 0) {
    mantissa |= std::uint64_t{1} << 52;
    exponent = biased - 1075;
  }

  const Uint128 scaled = static_cast<Uint128>(mantissa) * scale;
  std::uint64_t q = 0;
  if (exponent >= 0) {
    if (exponent >= 64 || (scaled >> (64 - exponent)) != 0) return nullptr;
    q = static_cast<std::uint64_t>(scaled << exponent);
  } else if (-exponent < 128) {
    const int shift = -exponent;
    Uint128 whole = scaled >> shift;
    const Uint128 rest = scaled - (whole << shift);
    const Uint128 half = static_cast<Uint128>(1) << (shift - 1);
    if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
    if ((whole >> 64) != 0) return nullptr;
    q = static_cast<std::uint64_t>(whole);
  }
  // else: scaled < 2^117 is below half of 2^shift, so q stays 0.

  if (negative) *out++ = '-';  // printf keeps the sign of -0.0 and of -0.00001
  out = writeUnsigned(out, q / scale);
  if (precision == 0) return out;
  *out++ = '.';
  return writePadded(out, q % scale, precision);
}

}  // namespace

std::string oneLine(std::string_view text) {
  std::string out(text.substr(0, text.find('\0')));
  std::replace(out.begin(), out.end(), '\r', ' ');
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}

namespace {

// The code point of the well-formed UTF-8 sequence at text[i] (shortest form,
// no surrogates, at most U+10FFFF); its length in len. -1 when the bytes there
// start no such sequence.
long decodeUtf8(std::string_view text, std::size_t i, std::size_t& len) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) {
    len = 1;
    return c;
  }
  std::size_t extra = 0;
  long code = 0;
  long lowest = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    extra = 1, code = c & 0x1F, lowest = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    extra = 2, code = c & 0x0F, lowest = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    extra = 3, code = c & 0x07, lowest = 0x10000;
  } else {
    return -1;
  }
  if (i + extra >= text.size()) return -1;
  for (std::size_t k = 1; k <= extra; ++k) {
    const unsigned char d = byte(i + k);
    if ((d & 0xC0) != 0x80) return -1;
    code = (code << 6) | (d & 0x3F);
  }
  if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return -1;
  len = extra + 1;
  return code;
}

// "\U+" and four hex digits: the form every reader decodes (ezdxf, LibreCAD
// and GDAL read exactly four digits, so a fifth would be taken as text). A
// code point beyond U+FFFF is written as its UTF-16 pair, two escapes, which
// readers that keep text as UTF-16 (AutoCAD) join into the one character.
void appendEscape(std::string& out, long code) {
  if (code > 0xFFFF) {
    const long v = code - 0x10000;
    appendEscape(out, 0xD800 + (v >> 10));
    appendEscape(out, 0xDC00 + (v & 0x3FF));
    return;
  }
  constexpr const char* kHex = "0123456789ABCDEF";
  const char escape[] = {'\\',
                         'U',
                         '+',
                         kHex[(code >> 12) & 0xF],
                         kHex[(code >> 8) & 0xF],
                         kHex[(code >> 4) & 0xF],
                         kHex[code & 0xF]};
  out.append(escape, sizeof escape);
}

std::string layerHead(std::string_view entity, std::string_view name) {
  std::string out(entity);
  out += frag::kLayerRef;
  out += name;
  out += '\n';
  return out;
}

void appendColour(std::string& out, long colour) {
  out += frag::kColour;
  out += std::to_string(colour);
  out += '\n';
}

}  // namespace

std::string dxfText(std::string_view utf8, bool* wellFormed) {
  std::string text = oneLine(utf8);
  if (wellFormed != nullptr) *wellFormed = true;
  const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
  if (std::all_of(text.begin(), text.end(), ascii)) return text;
  std::string out;
  out.reserve(text.size() * 3);
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    const long code = decodeUtf8(text, i, len);
    if (code < 0) {
      if (wellFormed != nullptr) *wellFormed = false;
      appendEscape(out, 0xFFFD);
      i += 1;
      continue;
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else {
      appendEscape(out, code);
    }
    i += len;
  }
  return out;
}

std::string pointHead(std::string_view name, long colour) {
  std::string out = layerHead(frag::kPoint, name);
  appendColour(out, colour);
  return out;
}

std::string polylineHead(std::string_view name, long colour) {
  std::string out = layerHead(frag::kPolyline, name);
  appendColour(out, colour);
  out += frag::kPolylineAttr;
  return out;
}

std::string vertexHead(std::string_view name) {
  return layerHead(frag::kVertex, name);
}

LayerHeads::LayerHeads(std::string_view name, long colour) {
  const std::string escaped = dxfText(name);
  tableEntry = std::string(frag::kLayerEntry) + escaped + "\n";
  appendColour(tableEntry, colour);
  tableEntry += frag::kLineType;
  point = pointHead(escaped, colour);
  text = std::string(frag::kText) + escaped + "\n62\n" + std::to_string(colour) + "\n";
  polyline = polylineHead(escaped, colour);
  vertex = vertexHead(escaped);
}

void writeFileHead(Sink& out) {
  out.put(frag::kSection);
  out.put(frag::kTables);
  out.put(frag::kTable);
  out.put(frag::kLayerTable);
}

void writeTableEnd(Sink& out) {
  out.put(frag::kEndTab);
  out.put(frag::kEndSec);
  out.put(frag::kSection);
  out.put(frag::kEntities);
}

void writeLabelledPoint(Sink& out, const LayerHeads& heads, double x, double y, double z,
                        const std::string& label, double height) {
  out.put(heads.point);
  out.putCoordinates(x, y, z, 4);
  if (label.empty()) return;
  out.put(heads.text);
  out.putCoordinates(x, y, z, 4);
  // Height, rotation 0, then the text itself.
  out.put("40\n");
  out.put(formatFixed(height, height >= 0.01 ? 4 : 8));
  out.put("\n50\n0\n1\n");
  out.put(dxfText(label));
  out.put("\n");
}

double usableTextHeight(double height) {
  return std::isfinite(height) && height > 0 ? height : 1.0;
}

char* formatFixedFast(char* out, double value, int precision) noexcept {
  switch (precision) {
    case 0:
      return fixedDigits<0>(out, value, 0, 0);
    case 1:
      return fixedDigits<1>(out, value, 0, 0);
    case 2:
      return fixedDigits<2>(out, value, 0, 0);
    case 3:
      return fixedDigits<3>(out, value, 0, 0);
    case 4:
      return fixedDigits<4>(out, value, 0, 0);
    case 5:
      return fixedDigits<5>(out, value, 0, 0);
    case 6:
      return fixedDigits<6>(out, value, 0, 0);
    default:
      break;
  }
  if (precision < 0 || precision > kMaxFastPrecision) return nullptr;
  return fixedDigits<-1>(out, value, precision, kPow10[precision]);
}

std::string formatFixed(double value, int precision) {
  if (precision < 0) precision = 6;
  char fast[kMaxFastLength];
  if (char* end = formatFixedFast(fast, value, precision)) return std::string(fast, end);

  // A double has at most 1074 significant decimals; printf pads the rest with
  // zeros, so the exact conversion never needs more.
  constexpr int kExactDecimals = 1074;
  const int exact = std::min(precision, kExactDecimals);
  std::string out(static_cast<std::size_t>(exact) + 320, '\0');  // sign, 309 digits, point
  const auto r =
      std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::fixed, exact);
  out.resize(static_cast<std::size_t>(r.ptr - out.data()));
  if (precision > exact && std::isfinite(value)) {
    out.append(static_cast<std::size_t>(precision - exact), '0');
  }
  return out;
}

Sink::Sink(std::FILE* stream) : stream_(stream), buf_(new char[kCapacity]) {}

Sink::Sink() : stream_(nullptr), memory_(true), buf_(new char[kCapacity]) {}

Sink::~Sink() {
  drain();
}

void Sink::putInt(long value) {
  char text[24];
  const auto r = std::to_chars(text, text + sizeof text, value);
  put(std::string_view(text, static_cast<std::size_t>(r.ptr - text)));
}

template <int P>
void Sink::putCoordinatesAt(double x, double y, double z) {
  // Room for the three numbers and the fixed text between them.
  constexpr std::size_t kRoom = 3 * kMaxFastLength + 16;
  if (capacity_ - used_ < kRoom) makeRoom(kRoom);
  char* const start = buf_.get() + used_;
  char* p = start;
  std::memcpy(p, "10\n", 3);
  p += 3;
  char* end = fixedDigits<P>(p, x, P, 0);
  if (end == nullptr) return putCoordinatesSlow(x, y, z, P);
  std::memcpy(end, "\n20\n", 4);
  p = fixedDigits<P>(end + 4, y, P, 0);
  if (p == nullptr) return putCoordinatesSlow(x, y, z, P);
  std::memcpy(p, "\n30\n", 4);
  end = fixedDigits<P>(p + 4, z, P, 0);
  if (end == nullptr) return putCoordinatesSlow(x, y, z, P);
  *end++ = '\n';
  used_ += static_cast<std::size_t>(end - start);
}

void Sink::putCoordinates(double x, double y, double z, int precision) {
  switch (precision) {
    case 0:
      return putCoordinatesAt<0>(x, y, z);
    case 1:
      return putCoordinatesAt<1>(x, y, z);
    case 2:
      return putCoordinatesAt<2>(x, y, z);
    case 3:
      return putCoordinatesAt<3>(x, y, z);
    case 4:
      return putCoordinatesAt<4>(x, y, z);
    case 5:
      return putCoordinatesAt<5>(x, y, z);
    case 6:
      return putCoordinatesAt<6>(x, y, z);
    default:
      return putCoordinatesSlow(x, y, z, precision);
  }
}

// Also takes over from putCoordinatesAt when the fast path declines a value;
// nothing of the fast attempt was kept.
void Sink::putCoordinatesSlow(double x, double y, double z, int precision) {
  put(frag::kX);
  putFixed(x, precision);
  put(frag::kY);
  putFixed(y, precision);
  put(frag::kZ);
  putFixed(z, precision);
  put("\n");
}

void Sink::drain() {
  if (memory_) return;
  if (used_ != 0 && stream_ != nullptr) {
    if (std::fwrite(buf_.get(), 1, used_, stream_) != used_) failed_ = true;
  }
  used_ = 0;
}

void Sink::makeRoom(std::size_t n) {
  if (!memory_) {
    drain();
    return;
  }
  if (capacity_ - used_ >= n) return;
  // Doubling, or at once to what is asked when that is more.
  const std::size_t grown = std::max(2 * capacity_, used_ + n);
  std::unique_ptr<char[]> bigger(new char[grown]);
  std::memcpy(bigger.get(), buf_.get(), used_);
  buf_ = std::move(bigger);
  capacity_ = grown;
}

void Sink::putSlow(std::string_view text) {
  if (memory_) {
    makeRoom(text.size());
    text.copy(buf_.get() + used_, text.size());
    used_ += text.size();
    return;
  }
  drain();
  if (text.size() >= kCapacity) {
    if (stream_ != nullptr && std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) {
      failed_ = true;
    }
    return;
  }
  text.copy(buf_.get(), text.size());
  used_ = text.size();
}

}  // namespace peltools::dxf

namespace peltools {

std::string DXFEscapeText(const std::string& utf8, bool* wellFormed) {
  return dxf::dxfText(utf8, wellFormed);
}

}  // namespace peltools
