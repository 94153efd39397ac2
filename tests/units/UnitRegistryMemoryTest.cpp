// The memory a registry holds does not grow with repeated Init calls or
// assignments. The program counts the bytes in use through its own operator
// new and delete, so it has a file of its own.
#include <gtest/gtest.h>
#include <peltools/Units.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

std::atomic<long long> bytesInUse{0};

// Each block carries its size in front, so delete can count it off.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* countedAlloc(std::size_t size) noexcept {
  void* raw = std::malloc(size + kHeader);
  if (raw == nullptr) return nullptr;
  *static_cast<std::size_t*>(raw) = size;
  bytesInUse += static_cast<long long>(size);
  return static_cast<char*>(raw) + kHeader;
}

void countedFree(void* p) noexcept {
  if (p == nullptr) return;
  void* raw = static_cast<char*>(p) - kHeader;
  bytesInUse -= static_cast<long long>(*static_cast<std::size_t*>(raw));
  std::free(raw);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = countedAlloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = countedAlloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return countedAlloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return countedAlloc(size);
}
void operator delete(void* p) noexcept {
  countedFree(p);
}
void operator delete[](void* p) noexcept {
  countedFree(p);
}
void operator delete(void* p, std::size_t) noexcept {
  countedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  countedFree(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  countedFree(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  countedFree(p);
}

namespace {

constexpr int kCalls = 100000;

TEST(UnitRegistryMemory, CountingSeesTheLibrarysUnits) {
#if defined(_WIN32)
  GTEST_SKIP() << "a replaced operator new does not see the DLL's allocations on Windows";
#endif
  // The six units live in the library; without this the bounds below would
  // prove nothing.
  const long long before = bytesInUse;
  auto registry = std::make_unique<PelUnits>();
  registry->Init(nullptr);
  EXPECT_GE(bytesInUse - before, 6 * 1024);
  registry.reset();
  EXPECT_EQ(bytesInUse, before);
}

TEST(UnitRegistryMemory, RepeatedInitAndAssignmentHoldTheSameMemory) {
  PelUnits registry;
  PelUnits other;
  registry.Init("Feet");
  other.Init("USSurveyFeet and Inch");
  struct Case {
    const char* name;
    void (*call)(PelUnits& target, const PelUnits& source, int i);
  } cases[] = {
      {"Init", [](PelUnits& t, const PelUnits&, int i) { t.Init(i % 2 ? "Inch" : nullptr); }},
      {"assignment", [](PelUnits& t, const PelUnits& s, int) { t = s; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.call(registry, other, 0);
    const long long before = bytesInUse;
    for (int i = 0; i < kCalls; ++i) c.call(registry, other, i);
    // Less than one unit's text buffer: nothing is kept per call.
    EXPECT_LT(bytesInUse - before, 1024) << "bytes kept after " << kCalls << " calls";
    EXPECT_EQ(registry.Units(), 6);
  }
}

}  // namespace
