// Listing entries, the shared pointer they travel in, and their display order.
#include <gtest/gtest.h>
#include <peltools/FTPFileStatus.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using nsFTP::CFTPFileStatus;
using nsFTP::CFTPFileStatusContainerSort;
using Ptr = nsSP::RCIPtr<CFTPFileStatus>;

Ptr Entry(const std::string& name, bool cwd = false, std::int64_t size = 0) {
  Ptr p(new CFTPFileStatus);
  p->Name() = name;
  p->CwdPossible() = cwd;
  p->RetrPossible() = !cwd;
  p->Size() = size;
  return p;
}

TEST(FTPFileStatus, InitialValuesAndReset) {
  CFTPFileStatus s;
  EXPECT_EQ(s.Size(), -1);
  EXPECT_EQ(s.SizeType(), CFTPFileStatus::stUnknown);
  EXPECT_EQ(s.MTimeType(), CFTPFileStatus::mttUnknown);
  EXPECT_EQ(s.MTime(), 0);
  EXPECT_EQ(s.IDType(), CFTPFileStatus::idUnknown);
  EXPECT_FALSE(s.IsCwdPossible());
  EXPECT_FALSE(s.IsRetrPossible());

  const CFTPFileStatus fresh;
  s.Name() = "a";
  s.Path() = "/p";
  s.Size() = 5000000000L;
  s.MTime() = 4102444800LL;
  s.CwdPossible() = true;
  s.ID() = "x";
  EXPECT_NE(s, fresh);
  s.Reset();
  EXPECT_EQ(s, fresh);
}

TEST(FTPFileStatus, EqualityLooksAtEveryField) {
  const CFTPFileStatus base;
  const struct {
    const char* field;
    void (*change)(CFTPFileStatus&);
  } cases[] = {
      {"name", [](CFTPFileStatus& s) { s.Name() = "n"; }},
      {"path", [](CFTPFileStatus& s) { s.Path() = "p"; }},
      {"cwd", [](CFTPFileStatus& s) { s.CwdPossible() = true; }},
      {"retr", [](CFTPFileStatus& s) { s.RetrPossible() = true; }},
      {"size type", [](CFTPFileStatus& s) { s.SizeType() = CFTPFileStatus::stBinary; }},
      {"size", [](CFTPFileStatus& s) { s.Size() = 0; }},
      {"time type", [](CFTPFileStatus& s) { s.MTimeType() = CFTPFileStatus::mttExact; }},
      {"time", [](CFTPFileStatus& s) { s.MTime() = 1; }},
      {"attributes", [](CFTPFileStatus& s) { s.Attributes() = "-"; }},
      {"uid", [](CFTPFileStatus& s) { s.UID() = "u"; }},
      {"gid", [](CFTPFileStatus& s) { s.GID() = "g"; }},
      {"link", [](CFTPFileStatus& s) { s.Link() = "1"; }},
      {"link target", [](CFTPFileStatus& s) { s.LinkTarget() = "t"; }},
      {"id type", [](CFTPFileStatus& s) { s.IDType() = CFTPFileStatus::idFull; }},
      {"id", [](CFTPFileStatus& s) { s.ID() = "i"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    CFTPFileStatus changed;
    c.change(changed);
    EXPECT_TRUE(changed != base);
    EXPECT_FALSE(changed == base);
    CFTPFileStatus copy(changed);
    EXPECT_EQ(copy, changed);
  }
}

TEST(FTPFileStatus, IsDot) {
  const struct {
    const char* name;
    bool dot;
  } cases[] = {{".", true},   {"..", true}, {"...", false},
               {".a", false}, {"", false},  {"a.", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CFTPFileStatus s;
    s.Name() = c.name;
    EXPECT_EQ(s.IsDot(), c.dot);
  }
}

// Counts live objects so that the tests see when the pointer deletes them.
struct Tracked {
  static int alive;
  int value;
  explicit Tracked(int v) : value(v) { ++alive; }
  Tracked(const Tracked& o) : value(o.value) { ++alive; }
  ~Tracked() { --alive; }
};
int Tracked::alive = 0;

TEST(RCIPtr, SharesAndDeletesWithTheLastReference) {
  Tracked::alive = 0;
  {
    nsSP::RCIPtr<Tracked> a(new Tracked(7));
    EXPECT_EQ(a.use_count(), 1);
    {
      nsSP::RCIPtr<Tracked> b(a);
      nsSP::RCIPtr<Tracked> c(new Tracked(8));
      EXPECT_EQ(Tracked::alive, 2);
      c = b;  // releases the 8
      EXPECT_EQ(Tracked::alive, 1);
      EXPECT_EQ(a.get(), c.get());
      EXPECT_EQ(a.use_count(), 3);
      c = c;
      EXPECT_EQ(a.use_count(), 3);
      b->value = 9;
    }
    EXPECT_EQ(a.use_count(), 1);
    EXPECT_EQ(a->value, 9);
  }
  EXPECT_EQ(Tracked::alive, 0);
}

TEST(RCIPtr, UnshareableHolderCopiesTheObject) {
  Tracked::alive = 0;
  {
    nsSP::RCIPtr<Tracked> a(new Tracked(1));
    a.MarkUnshareable();
    nsSP::RCIPtr<Tracked> b(a);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(b->value, 1);
    EXPECT_EQ(Tracked::alive, 2);
    b->value = 2;
    EXPECT_EQ(a->value, 1);
    nsSP::RCIPtr<Tracked> c(b);  // b's own holder is shareable
    EXPECT_EQ(c.get(), b.get());
  }
  EXPECT_EQ(Tracked::alive, 0);
  nsSP::RCIPtr<Tracked> empty;
  EXPECT_FALSE(empty);
}

class ByName : public CFTPFileStatusContainerSort::CSortCriteria {
 public:
  bool Compare(const Ptr& x, const Ptr& y) const override { return x->Name() < y->Name(); }
};

class BySize : public CFTPFileStatusContainerSort::CSortCriteria {
 public:
  bool Compare(const Ptr& x, const Ptr& y) const override { return x->Size() < y->Size(); }
};

std::string Names(const std::vector<Ptr>& v) {
  std::string out;
  for (const auto& p : v) out += (out.empty() ? "" : " ") + p->Name();
  return out;
}

TEST(FTPFileStatusContainerSort, Orders) {
  const ByName byName;
  const struct {
    const char* label;
    bool negate;
    bool grouping;
    const char* expected;
  } cases[] = {
      {"by name", false, false, ". .. .a DIR bb c"},
      {"by name, reversed", true, false, "c bb DIR .a .. ."},
      {"grouped", false, true, ". .. .a DIR bb c"},
      {"grouped, reversed", true, true, ". .a .. DIR c bb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Ptr> v = {Entry("c"),  Entry("DIR", true), Entry(".."),
                          Entry("bb"), Entry("."),         Entry(".a")};
    std::sort(v.begin(), v.end(), CFTPFileStatusContainerSort(byName, c.negate, c.grouping));
    EXPECT_EQ(Names(v), c.expected);
  }
}

TEST(FTPFileStatusContainerSort, DirectoriesFirstWhenGrouping) {
  const BySize bySize;
  std::vector<Ptr> v = {Entry("small", false, 1), Entry("docs", true, 512),
                        Entry("big", false, 900), Entry("src", true, 4)};
  std::sort(v.begin(), v.end(), CFTPFileStatusContainerSort(bySize, false, true));
  EXPECT_EQ(Names(v), "src docs small big");
  std::sort(v.begin(), v.end(), CFTPFileStatusContainerSort(bySize, true, true));
  EXPECT_EQ(Names(v), "docs src big small");
}

// Equal entries never sort before each other, in either direction, so that
// sorting many equal entries stays inside the range.
TEST(FTPFileStatusContainerSort, IsIrreflexive) {
  const BySize bySize;
  for (bool negate : {false, true}) {
    for (bool grouping : {false, true}) {
      SCOPED_TRACE(std::to_string(negate) + std::to_string(grouping));
      const CFTPFileStatusContainerSort sort(bySize, negate, grouping);
      for (const char* name : {".", "..", "x", "abc"}) {
        const Ptr e = Entry(name);
        EXPECT_FALSE(sort(e, e));
      }
      std::vector<Ptr> v;
      for (int i = 0; i < 200; ++i) v.push_back(Entry(i % 2 ? "." : "same", false, 3));
      std::sort(v.begin(), v.end(), sort);
      EXPECT_EQ(v.size(), 200u);
    }
  }
}

}  // namespace
