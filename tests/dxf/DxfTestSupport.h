// Helpers of the DXF tests: a unique temporary folder, whole-file reads, DXF
// text built from its lines, and a guard for the metre unit's precision.
#pragma once

#include <gtest/gtest.h>
#include <peltools/Units.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "support/Portable.h"
#include "support/TestFiles.h"

namespace peltools::dxftest {

/// A folder of its own under the system's temporary folder, removed with
/// everything in it when the object goes.
using TempDir = peltools::test::TempDir;

/// The text of a file the library wrote, with LF line ends.
inline std::string readFile(const std::filesystem::path& path) {
  return peltools::test::asLfText(peltools::test::ReadFile(path));
}

/// The DXF text of these lines, each ended by "\n".
inline std::string lines(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) {
    out += p;
    out += '\n';
  }
  return out;
}

/// Sets the metre unit's decimals for one test and puts the old value back.
class MeterPrecision {
 public:
  explicit MeterPrecision(int digits) : saved_(units.getMeterUnit().precision()) {
    units.getMeterUnit().setPrecision(digits);
  }
  MeterPrecision(const MeterPrecision&) = delete;
  MeterPrecision& operator=(const MeterPrecision&) = delete;
  ~MeterPrecision() { units.getMeterUnit().setPrecision(saved_); }

 private:
  int saved_;
};

// Fixed pieces of every file, as the format lays them out.
inline const std::string kHead =
    lines({"0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "LAYER", "70", "2"});
inline const std::string kTableEnd =
    lines({"0", "ENDTAB", "0", "ENDSEC", "0", "SECTION", "2", "ENTITIES"});
inline const std::string kFileEnd = lines({"0", "ENDSEC", "0", "EOF"});

}  // namespace peltools::dxftest
