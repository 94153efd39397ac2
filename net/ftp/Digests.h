// Digests of local files for the transfer checks (FTPHash.cpp,
// FTPDownloadUpload.cpp).
#pragma once

#include <peltools/FTPDataTypes.h>
#include <peltools/FTPHash.h>

#include <cstdint>

#include "platform/digest.h"

namespace nsFTP::detail {

/// The platform's digest of algorithm (SHA-256 for None).
peltools::platform::DigestKind DigestKindOf(const CHashAlgorithm& algorithm);

/// Feeds the first length bytes of file (from its start) into digest. False
/// when the file could not be read or ended before length bytes. The file's position is left after
/// the bytes read.
bool DigestFileStart(CFile& file, std::uint64_t length, peltools::platform::Digest& digest);

}  // namespace nsFTP::detail
