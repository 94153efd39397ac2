// Memory-reservation tool: takes heap memory away from the rest of the process.
#pragma once

#include <peltools/Export.h>

#include <cstddef>
#include <cstdint>
#include <vector>

/// Reserves heap memory on request and holds it until released.
///
/// Amounts are megabytes of 1,000,000 bytes. Every reservation first releases
/// what the eater held, so an eater holds the blocks of its last reservation
/// only. The memory is really taken: every page of every block is written, so
/// the system backs it at once instead of promising it (Linux overcommits).
/// No reservation takes more than the system can really give at the start of
/// the call (the available memory, or the room left under the process's
/// address-space limit when that is lower); a block beyond that counts as a
/// failed allocation, so running out ends in a false result instead of the
/// kernel's out-of-memory killer. One thread uses an eater at a time; while it
/// holds memory other threads may see allocations fail.
class PELTOOLS_API MemoryEater {
 public:
  /// Blocks of 1,000,000 bytes, none held.
  MemoryEater();
  /// As MemoryEater(), then reservePieceWise(megabytes); when that fails the
  /// blocks it took are released and the int 1 is thrown.
  ///   MemoryEater(3) => holds 3 MB;   MemoryEater(more than free) => throws 1.
  MemoryEater(int megabytes);
  /// A copy holds no blocks (no two eaters may own the same block): it is a
  /// fresh eater with the same block size.
  MemoryEater(const MemoryEater& other);
  /// Releases the target's blocks; the target then holds none, like a copy.
  MemoryEater& operator=(const MemoryEater& other);
  /// Moving hands the blocks over; the source holds none afterwards.
  MemoryEater(MemoryEater&& other) noexcept;
  MemoryEater& operator=(MemoryEater&& other) noexcept;
  /// Releases every block held (burnt blocks are no longer held).
  ~MemoryEater();

  /// Releases every block held and empties the list.
  void freeAll();

  /// One block of megabytes × 1,000,000 bytes (computed in 64 bits, so
  /// requests above 2147 MB ask for what they say). False when it cannot be
  /// had, or for a negative request. 0 takes an empty block and succeeds.
  ///   0 => true;   5 => true, 5,000,000 bytes held;   -1 => false.
  bool reserveSingleChunk(int megabytes);

  /// Blocks of the block size until megabytes are held. Not more than 0 =>
  /// true, nothing held. When a block cannot be had: false, and the blocks
  /// taken so far stay held.   3 => true, 3 blocks;   -5 => true, none.
  bool reservePieceWise(int megabytes);

  /// Takes every block the system can give, then releases blocks from the
  /// end until megabytes are free again. megabytes not more than 0 keeps
  /// everything (true). False when all blocks had to be released, even if
  /// that freed megabytes.   with 10 MB to give: 4 => true, 6 MB held;
  /// 10 => false, nothing held;   0 => true, 10 MB held.
  bool reserveAllBut(int megabytes);

  /// reserveAllBut(megabytes), then forgets the blocks without releasing
  /// them: they stay taken until the process ends, and neither freeAll nor
  /// the destructor gives them back. Returns what reserveAllBut returned.
  bool burnAllBut(int megabytes);

 private:
  void initMember();
  // A block of `bytes`, with every page written, or null when it cannot be
  // had within `budget` (the bytes still allowed to this reservation, which
  // the block is charged to).
  char* takeBlock(std::size_t bytes, std::uint64_t& budget);
  std::uint64_t reservationBudget() const;
  // Appends block (of `bytes` bytes) to the list; when the list cannot grow
  // the block is released and the list's error goes on.
  void keep(char* block, std::uint64_t bytes);

  int chunkSize;
  std::vector<char*> blocks;
  std::uint64_t heldBytes = 0;  // bytes of the blocks in the list
};
