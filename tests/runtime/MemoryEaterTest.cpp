#include <gtest/gtest.h>
#include <peltools/MemoryEater.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "platform/memory.h"
#include "runtime/MemoryBudget.h"

// The reservations that run out of memory run in forked children with a low
// address-space limit. The sanitizer's allocator must then answer a failed
// non-throwing allocation with null (as the plain heap does) instead of
// aborting, and must give freed blocks back at once (no quarantine), or the
// child could not take its memory again.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:quarantine_size_mb=0";
}

namespace {

namespace platform = peltools::platform;
namespace runtime = peltools::runtime;

constexpr std::uint64_t kMB = 1000000;

// ---- A stand-in for the system's available memory -------------------------

std::uint64_t fakeAvailable = 0;
std::optional<std::uint64_t> fakeSource() {
  return fakeAvailable;
}

// While alive, the eaters see `bytes` of available memory (plus what they
// hold themselves), whatever the machine has.
class FakeAvailableMemory {
 public:
  explicit FakeAvailableMemory(std::uint64_t bytes) {
    fakeAvailable = bytes;
    previous_ = runtime::setAvailableMemorySource(fakeSource);
  }
  ~FakeAvailableMemory() { runtime::setAvailableMemorySource(previous_); }
  void set(std::uint64_t bytes) { fakeAvailable = bytes; }

 private:
  runtime::AvailableMemorySource previous_;
};

// How many megabytes e holds, found with no memory available beyond e's own
// blocks: reservePieceWise(k) then succeeds exactly for k up to what e held,
// and a failed attempt leaves e holding all of it again. Leaves e holding
// what it held.
int heldMegabytes(MemoryEater& e, FakeAvailableMemory& available, int upTo = 64) {
  available.set(0);
  for (int k = upTo; k > 0; --k) {
    if (e.reservePieceWise(k)) return k;
  }
  return 0;
}

bool canAllocate(std::size_t bytes) {
  std::unique_ptr<char[]> block(new (std::nothrow) char[bytes]);
  if (!block) return false;
  platform::commitPages(block.get(), bytes);
  return true;
}

// Runs body in a child process of its own, started afresh (gtest's
// "threadsafe" death-test style executes this program again), so its heap
// holds no memory that earlier tests freed. With `room`, the child's address
// space may grow by that many bytes only, so that running out of memory is
// quick and harms nothing else. The body returns "" when all its checks held,
// otherwise what went wrong.
void inFreshChild(std::optional<std::uint64_t> room, const std::function<std::string()>& body) {
#if defined(_WIN32)
  if (room)
    GTEST_SKIP() << "Windows has no address-space limit (RLIMIT_AS) to run out of memory against";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const auto inUse = platform::addressSpaceInUse();
        if (room && (!inUse || !platform::setAddressSpaceLimit(*inUse + *room))) {
          std::fputs("cannot set the address-space limit\n", stderr);
          std::_Exit(2);
        }
        const std::string failure = body();
        if (!failure.empty()) {
          std::fprintf(stderr, "%s\n", failure.c_str());
          std::_Exit(1);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

void inLimitedChild(std::uint64_t room, const std::function<std::string()>& body) {
  inFreshChild(room, body);
}

// ---- The budget --------------------------------------------------------------

TEST(MemoryBudget, IsTheLowerOfAvailableAndLimitRoom) {
  FakeAvailableMemory available(7 * kMB);
  EXPECT_EQ(runtime::reservableMemory(), 7 * kMB);
  inLimitedChild(40 * kMB, [] {
    fakeAvailable = 5000 * kMB;
    const std::uint64_t budget = runtime::reservableMemory();
    if (budget > 40 * kMB || budget < 30 * kMB) {
      return "limit room not used: " + std::to_string(budget);
    }
    fakeAvailable = 3 * kMB;
    if (runtime::reservableMemory() != 3 * kMB) return std::string("available not used");
    return std::string();
  });
}

// ---- Reservations within a budget (in this process) -----------------------

TEST(MemoryEaterReserve, PieceWiseHoldsWholeBlocks) {
  FakeAvailableMemory available(50 * kMB);
  struct Case {
    int request;
    bool result;
    int held;
  } cases[] = {{0, true, 0}, {-5, true, 0},  {1, true, 1},
               {3, true, 3}, {50, true, 50}, {51, false, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    available.set(50 * kMB);
    MemoryEater e;
    EXPECT_EQ(e.reservePieceWise(c.request), c.result);
    EXPECT_EQ(heldMegabytes(e, available), c.held);
  }
}

TEST(MemoryEaterReserve, SingleChunk) {
  FakeAvailableMemory available(20 * kMB);
  struct Case {
    int request;
    bool result;
    int held;
  } cases[] = {
      {0, true, 0},
      {5, true, 5},
      {20, true, 20},
      {21, false, 0},
      {-1, false, 0},
      // 4295 × 1,000,000 wraps to 32,704 in 32 bits; the request means 4.3 GB.
      {4295, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    available.set(20 * kMB);
    MemoryEater e;
    EXPECT_EQ(e.reserveSingleChunk(c.request), c.result);
    EXPECT_EQ(heldMegabytes(e, available), c.held);
  }
}

TEST(MemoryEaterReserve, AllButLeavesTheRequestedAmount) {
  FakeAvailableMemory available(10 * kMB);
  struct Case {
    std::uint64_t available;
    int request;
    bool result;
    int held;
  } cases[] = {
      {10 * kMB, 0, true, 10}, {10 * kMB, -3, true, 10}, {10 * kMB, 4, true, 6},
      {10 * kMB, 9, true, 1},  {10 * kMB, 10, false, 0}, {10 * kMB, 11, false, 0},
      {kMB / 2, 0, true, 0},   {kMB / 2, 1, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.available) + " available, all but " + std::to_string(c.request));
    available.set(c.available);
    MemoryEater e;
    EXPECT_EQ(e.reserveAllBut(c.request), c.result);
    EXPECT_EQ(heldMegabytes(e, available), c.held);
  }
}

TEST(MemoryEaterReserve, NextReservationReleasesThePrevious) {
  FakeAvailableMemory available(8 * kMB);
  MemoryEater e;
  ASSERT_TRUE(e.reservePieceWise(8));
  // Nothing is left beyond the eater's own 8 MB: each reservation can only
  // succeed by giving those back first.
  available.set(0);
  EXPECT_TRUE(e.reserveSingleChunk(8));
  EXPECT_TRUE(e.reservePieceWise(6));
  EXPECT_FALSE(e.reservePieceWise(7));  // only the 6 it held came back
  EXPECT_TRUE(e.reserveAllBut(2));
  EXPECT_EQ(heldMegabytes(e, available), 4);
  e.freeAll();
  EXPECT_EQ(heldMegabytes(e, available), 0);
}

TEST(MemoryEaterReserve, BlocksAreReallyTaken) {
  inFreshChild(std::nullopt, [] {
    const auto before = platform::residentMemory();
    MemoryEater e;
    if (!e.reservePieceWise(24)) return std::string("reservePieceWise(24) failed");
    const auto after = platform::residentMemory();
    if (!before || !after) return std::string("no resident-memory figure");
    if (*after < *before + 23 * kMB) {
      return "allocated but not backed by memory: resident " + std::to_string(*before) + " => " +
             std::to_string(*after);
    }
    return std::string();
  });
}

TEST(MemoryEaterConstruct, SizedConstructorThrowsOneAndReleases) {
  FakeAvailableMemory available(6 * kMB);
  {
    MemoryEater e(6);
    EXPECT_EQ(heldMegabytes(e, available), 6);
  }
  available.set(6 * kMB);
  try {
    MemoryEater e(7);
    ADD_FAILURE() << "no exception";
  } catch (int code) {
    EXPECT_EQ(code, 1);
  }
  // The six blocks taken before the failure went back (the sanitizer build
  // would also report them as leaked).
  available.set(6 * kMB);
  EXPECT_NO_THROW(MemoryEater again(6));
}

TEST(MemoryEaterConstruct, CopiesNeverShareBlocks) {
  FakeAvailableMemory available(5 * kMB);
  MemoryEater original;
  ASSERT_TRUE(original.reservePieceWise(5));

  MemoryEater copy(original);
  EXPECT_EQ(heldMegabytes(copy, available), 0);
  EXPECT_EQ(heldMegabytes(original, available), 5);

  available.set(3 * kMB);
  MemoryEater target;
  ASSERT_TRUE(target.reservePieceWise(3));
  target = original;
  EXPECT_EQ(heldMegabytes(target, available), 0);
  EXPECT_EQ(heldMegabytes(original, available), 5);

  MemoryEater& alias = original;
  original = alias;
  EXPECT_EQ(heldMegabytes(original, available), 5);
  // Leaving the scope destroys all three: a shared block would be freed twice.
}

TEST(MemoryEaterConstruct, MovingHandsTheBlocksOver) {
  FakeAvailableMemory available(4 * kMB);
  MemoryEater source;
  ASSERT_TRUE(source.reservePieceWise(4));
  MemoryEater moved(std::move(source));
  EXPECT_EQ(heldMegabytes(moved, available), 4);
  EXPECT_EQ(heldMegabytes(source, available), 0);  // NOLINT(bugprone-use-after-move)

  MemoryEater target;
  target = std::move(moved);
  EXPECT_EQ(heldMegabytes(target, available), 4);
  EXPECT_EQ(heldMegabytes(moved, available), 0);  // NOLINT(bugprone-use-after-move)
}

// ---- Running out for real, under an address-space limit -------------------

TEST(MemoryEaterLimited, AllButStopsAtTheLimitAndGivesBackTheRest) {
  inLimitedChild(40 * kMB, [] {
    MemoryEater e;
    if (!e.reserveAllBut(0)) return std::string("reserveAllBut(0) failed");
    if (canAllocate(kMB)) return std::string("memory left after reserveAllBut(0)");
    if (!e.reserveAllBut(5)) return std::string("reserveAllBut(5) failed");
    if (!canAllocate(4 * kMB)) return std::string("reserveAllBut(5) left no 4 MB");
    if (e.reserveAllBut(1000)) return std::string("reserveAllBut(1000) succeeded");
    if (!canAllocate(30 * kMB)) return std::string("failed reserveAllBut kept memory");
    return std::string();
  });
}

TEST(MemoryEaterLimited, PieceWiseBeyondTheLimitKeepsWhatItTook) {
  inLimitedChild(40 * kMB, [] {
    MemoryEater e;
    if (e.reservePieceWise(200)) return std::string("reservePieceWise(200) succeeded");
    if (canAllocate(2 * kMB)) return std::string("blocks of the failed reservation were not kept");
    e.freeAll();
    if (!canAllocate(30 * kMB)) return std::string("freeAll released nothing");
    if (e.reserveSingleChunk(4295)) return std::string("4295 MB wrapped to a small block");
    if (!e.reserveSingleChunk(30)) return std::string("reserveSingleChunk(30) failed");
    return std::string();
  });
}

TEST(MemoryEaterLimited, SizedConstructorBeyondTheLimitThrowsOne) {
  inLimitedChild(40 * kMB, [] {
    try {
      MemoryEater e(200);
      return std::string("no exception");
    } catch (int code) {
      if (code != 1) return "threw " + std::to_string(code);
    }
    try {
      MemoryEater e(30);
    } catch (int) {
      return std::string("the failed constructor's blocks were not released");
    }
    return std::string();
  });
}

TEST(MemoryEaterLimited, BurntMemoryStaysTaken) {
  inLimitedChild(40 * kMB, [] {
    MemoryEater e;
    if (!e.burnAllBut(10)) return std::string("burnAllBut(10) failed");
    if (!canAllocate(8 * kMB)) return std::string("burnAllBut(10) left no 8 MB");
    e.freeAll();
    if (canAllocate(15 * kMB)) return std::string("freeAll released burnt blocks");
    MemoryEater other;
    if (other.reservePieceWise(15)) return std::string("burnt memory was reserved again");
    return std::string();
  });
}

}  // namespace
