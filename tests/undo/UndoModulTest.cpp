#include <gtest/gtest.h>
#include <peltools/Undo.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

// The registry destroys modules with delete; this test program counts the
// frees of the modules it watches, so it sees exactly which ones the registry
// destroyed and which it handed back.
namespace {
void* watched[16];
bool freed[16];
int watchedCount = 0;

void watch(const void* p) {
  // An earlier test may have watched a block at the same address, since
  // freed and given out again: that entry now stands for the new block.
  for (int i = 0; i < watchedCount; ++i) {
    if (watched[i] == p) {
      freed[i] = false;
      return;
    }
  }
  watched[watchedCount] = const_cast<void*>(p);
  freed[watchedCount] = false;
  ++watchedCount;
}

bool wasFreed(const void* p) {
  for (int i = 0; i < watchedCount; ++i) {
    if (watched[i] == p) return freed[i];
  }
  return false;
}
}  // namespace

namespace {
void release(void* p) noexcept {
  for (int i = 0; i < watchedCount; ++i) {
    if (watched[i] == p && p != nullptr) freed[i] = true;
  }
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) {
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  release(p);
}

namespace {

using peltools::UndoModul;
using peltools::UndoModulList;

std::vector<std::string> names(const UndoModulList& list) {
  std::vector<std::string> out;
  for (const UndoModul* m : list.Modules()) out.push_back(m->ModulName());
  return out;
}

TEST(UndoModul, NameIsACopy) {
  char buffer[] = "Scan";
  UndoModul m(buffer);
  buffer[0] = 'X';
  EXPECT_EQ(m.ModulName(), "Scan");
  EXPECT_EQ(UndoModul(nullptr).ModulName(), "");
  UndoModul copy(m);
  copy.ModulName() = "Mesh";
  EXPECT_EQ(m.ModulName(), "Scan");
  m = copy;
  EXPECT_EQ(m.ModulName(), "Mesh");
}

TEST(UndoModulList, DelModuleTakesOutTheFirstOfThatName) {
  struct Case {
    const char* del;
    std::vector<std::string> left;
    int takenIndex;  // index into the registered modules, -1: none
  } cases[] = {
      {"A", {"B", "A"}, 0},        {"B", {"A", "A"}, 1},
      {"C", {"A", "B", "A"}, -1},  {"a", {"A", "B", "A"}, -1},  // exact comparison
      {"AA", {"A", "B", "A"}, -1},                              // same length too
      {"", {"A", "B", "A"}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.del);
    UndoModulList list;
    UndoModul* registered[] = {new UndoModul("A"), new UndoModul("B"), new UndoModul("A")};
    for (UndoModul* m : registered) list.AddModule(m);
    UndoModul key(c.del);
    UndoModul* taken = list.DelModule(&key);
    EXPECT_EQ(names(list), c.left);
    EXPECT_EQ(taken, c.takenIndex < 0 ? nullptr : registered[c.takenIndex]);
    delete taken;  // it is the caller's again
  }
}

TEST(UndoModulList, NullAndSelfAreHandled) {
  UndoModulList list;
  list.AddModule(nullptr);
  EXPECT_TRUE(list.Modules().empty());
  EXPECT_EQ(list.DelModule(nullptr), nullptr);

  auto* m = new UndoModul("Scan");
  list.AddModule(m);
  EXPECT_EQ(list.DelModule(m), m);  // the registered module itself as the key
  EXPECT_TRUE(list.Modules().empty());
  delete m;
}

TEST(UndoModulList, DestroysOnlyTheModulesStillRegistered) {
#if defined(_WIN32)
  GTEST_SKIP() << "a replaced operator delete does not see the DLL's frees on Windows";
#endif
  auto* kept1 = new UndoModul("A");
  auto* kept2 = new UndoModul("B");
  auto* removed = new UndoModul("C");
  watch(kept1);
  watch(kept2);
  watch(removed);
  {
    UndoModulList list;
    list.AddModule(kept1);
    list.AddModule(removed);
    list.AddModule(kept2);
    UndoModul key("C");
    EXPECT_EQ(list.DelModule(&key), removed);
  }
  EXPECT_TRUE(wasFreed(kept1));
  EXPECT_TRUE(wasFreed(kept2));
  EXPECT_FALSE(wasFreed(removed));
  EXPECT_EQ(removed->ModulName(), "C");
  delete removed;
  EXPECT_TRUE(wasFreed(removed));
}

TEST(UndoModulList, CopiesStartEmptyAndNeverShareModules) {
#if defined(_WIN32)
  GTEST_SKIP() << "a replaced operator delete does not see the DLL's frees on Windows";
#endif
  auto* a = new UndoModul("A");
  auto* own = new UndoModul("own");
  watch(a);
  watch(own);
  {
    UndoModulList source;
    source.AddModule(a);
    UndoModulList copy(source);
    EXPECT_TRUE(copy.Modules().empty());

    UndoModulList assigned;
    assigned.AddModule(own);
    assigned = source;  // its own module is destroyed; the source's stay the source's
    EXPECT_TRUE(wasFreed(own));
    EXPECT_TRUE(assigned.Modules().empty());
    const UndoModulList& alias = source;
    source = alias;  // self-assignment keeps the modules
    EXPECT_EQ(names(source), std::vector<std::string>{"A"});
    EXPECT_FALSE(wasFreed(a));
  }
  EXPECT_TRUE(wasFreed(a));
}

TEST(UndoModulList, GlobalRegistryStartsEmptyAndKeepsModules) {
  EXPECT_TRUE(peltools::undoModulList.Modules().empty());
  peltools::undoModulList.AddModule(new UndoModul("Scan"));
  peltools::undoModulList.AddModule(new UndoModul("Mesh"));
  EXPECT_EQ(names(peltools::undoModulList), (std::vector<std::string>{"Scan", "Mesh"}));
  UndoModul key("Scan");
  delete peltools::undoModulList.DelModule(&key);
  // "Mesh" stays registered: the registry destroys it when the library unloads.
  EXPECT_EQ(names(peltools::undoModulList), std::vector<std::string>{"Mesh"});
}

}  // namespace
