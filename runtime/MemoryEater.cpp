// MemoryEater: reservations of heap memory in blocks, each page written so
// that the system really gives it, within reservableMemory (MemoryBudget.cpp).
#include <peltools/MemoryEater.h>

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#include "platform/memory.h"
#include "runtime/MemoryBudget.h"

namespace {

constexpr double kMegabyte = 1000000.0;

// Reserving the list up front keeps its growth from failing once memory is
// nearly gone; the cap keeps an unknown (unlimited) budget from asking for an
// absurd list.
constexpr std::uint64_t kMaxListReserve = std::uint64_t{1} << 22;

}  // namespace

MemoryEater::MemoryEater() {
  initMember();
}

MemoryEater::MemoryEater(int megabytes) {
  initMember();
  if (!reservePieceWise(megabytes)) {
    // No destructor runs for an object whose constructor throws.
    freeAll();
    throw 1;
  }
}

MemoryEater::MemoryEater(const MemoryEater& other) : chunkSize(other.chunkSize) {}

MemoryEater& MemoryEater::operator=(const MemoryEater& other) {
  if (this == &other) return *this;
  freeAll();
  chunkSize = other.chunkSize;
  return *this;
}

MemoryEater::MemoryEater(MemoryEater&& other) noexcept
    : chunkSize(other.chunkSize),
      blocks(std::exchange(other.blocks, {})),
      heldBytes(std::exchange(other.heldBytes, 0)) {}

MemoryEater& MemoryEater::operator=(MemoryEater&& other) noexcept {
  if (this == &other) return *this;
  freeAll();
  chunkSize = other.chunkSize;
  blocks = std::exchange(other.blocks, {});
  heldBytes = std::exchange(other.heldBytes, 0);
  return *this;
}

MemoryEater::~MemoryEater() {
  freeAll();
}

void MemoryEater::initMember() {
  chunkSize = 1000000;
  blocks.clear();
  heldBytes = 0;
}

void MemoryEater::freeAll() {
  for (char* block : blocks) delete[] block;
  blocks.clear();
  heldBytes = 0;
}

// Measured before the eater lets go of its blocks: what it holds now is
// memory the new reservation can use again, whether the heap keeps it or
// hands it back to the system.
std::uint64_t MemoryEater::reservationBudget() const {
  const std::uint64_t room = peltools::runtime::reservableMemory();
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  return room > max - heldBytes ? max : room + heldBytes;
}

char* MemoryEater::takeBlock(std::size_t bytes, std::uint64_t& budget) {
  if (bytes > budget) return nullptr;
  char* block = new (std::nothrow) char[bytes];
  if (block == nullptr) return nullptr;
  peltools::platform::commitPages(block, bytes);
  budget -= bytes;
  return block;
}

void MemoryEater::keep(char* block, std::uint64_t bytes) {
  try {
    blocks.push_back(block);
  } catch (...) {
    // The list could not grow: the block is nobody's, so give it back
    // before the list's error goes on to the caller.
    delete[] block;
    throw;
  }
  heldBytes += bytes;
}

bool MemoryEater::reserveSingleChunk(int megabytes) {
  std::uint64_t budget = reservationBudget();
  freeAll();
  if (megabytes < 0) return false;
  const std::uint64_t bytes = static_cast<std::uint64_t>(megabytes) * 1000000U;
  char* block = takeBlock(static_cast<std::size_t>(bytes), budget);
  if (block == nullptr) return false;
  keep(block, bytes);
  return true;
}

bool MemoryEater::reservePieceWise(int megabytes) {
  std::uint64_t budget = reservationBudget();
  freeAll();
  if (megabytes <= 0) return true;
  const auto chunk = static_cast<std::size_t>(chunkSize);
  blocks.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
      static_cast<std::uint64_t>(megabytes) * 1000000U / chunk + 1, kMaxListReserve)));
  double reserved = 0.0;
  do {
    char* block = takeBlock(chunk, budget);
    if (block == nullptr) return false;
    reserved += chunkSize / kMegabyte;
    keep(block, chunk);
  } while (megabytes > reserved);
  return true;
}

bool MemoryEater::reserveAllBut(int megabytes) {
  std::uint64_t budget = reservationBudget();
  freeAll();
  const auto chunk = static_cast<std::size_t>(chunkSize);
  blocks.reserve(static_cast<std::size_t>(std::min(budget / chunk + 1, kMaxListReserve)));

  // First phase: everything there is. The first entry goes into the list even
  // when it could not be had; running out is the normal end of this phase.
  char* block = takeBlock(chunk, budget);
  keep(block, block != nullptr ? chunk : 0);
  while ((block = takeBlock(chunk, budget)) != nullptr) keep(block, chunk);
  if (megabytes <= 0) return true;

  // Second phase: give back from the end until megabytes are free again.
  double released = 0.0;
  do {
    if (blocks.back() != nullptr) heldBytes -= chunk;
    delete[] blocks.back();
    blocks.pop_back();
    released += chunkSize / kMegabyte;
    if (blocks.empty()) return false;
  } while (megabytes > released);
  return true;
}

bool MemoryEater::burnAllBut(int megabytes) {
  const bool result = reserveAllBut(megabytes);
  // Forgotten on purpose: these blocks stay taken for the rest of the process.
  blocks.clear();
  heldBytes = 0;
  return result;
}
