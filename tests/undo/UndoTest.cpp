// The undo history: what CanUndo and the limit do to its entries, the store
// file written byte for byte, Load, the time stamps, and copies.
#include <gtest/gtest.h>
#include <peltools/Undo.h>

#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "report/TestFiles.h"
#include "support/Portable.h"

namespace {

using peltools::UndoContainer;
using peltools::UndoItem;
using reporttest::readFile;
using reporttest::TempDir;
using reporttest::TestPath;
using reporttest::writeFile;

// A host entry: its text form is its name, and it counts its destruction so
// tests see which entries the container destroyed.
class Entry : public UndoItem {
 public:
  Entry(std::string name, int* destroyed) : name_(std::move(name)), destroyed_(destroyed) {}
  ~Entry() override { ++*destroyed_; }

  bool Undo() override { return true; }
  std::string Text() const override { return name_; }
  bool Redo() override { return true; }
  bool FromText(const std::string& text) override {
    name_ = text;
    return true;
  }

 private:
  std::string name_;
  // A resource of the derived type: only a virtual destructor frees it.
  std::vector<double> payload_ = std::vector<double>(64);
  int* destroyed_;
};

// The texts of the entries in the history, oldest first, read back from a
// store file (the container hands out no list of its own).
std::vector<std::string> history(UndoContainer& c, const TestPath& scratch) {
  const std::wstring remembered = c.getFileName();
  EXPECT_TRUE(c.Store(scratch.wide));
  std::vector<std::string> texts;
  std::istringstream in(readFile(scratch));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("<undo>", 0) == 0) texts.push_back(line.substr(6, line.size() - 6 - 7));
  }
  if (!remembered.empty()) {
    EXPECT_TRUE(c.Store(remembered));
  }
  return texts;
}

class UndoFiles : public ::testing::Test {
 protected:
  TempDir dir_{"peltools-undo"};
  int destroyed_ = 0;
};

TEST_F(UndoFiles, CanUndoFollowsTheHistory) {
  UndoContainer c;
  EXPECT_FALSE(c.CanUndo());
  EXPECT_EQ(c.Count(), 0u);
  auto* e = new Entry("a", &destroyed_);
  c.Add(e);
  EXPECT_TRUE(c.CanUndo());
  EXPECT_EQ(e->Container(), &c);
  EXPECT_TRUE(e->Description().empty());

  c.Add(nullptr);  // nothing to take over
  EXPECT_EQ(c.Count(), 1u);

  EXPECT_FALSE(c.Undo(*e));
  EXPECT_TRUE(c.CanUndo());
  EXPECT_EQ(history(c, dir_.file("h")), std::vector<std::string>{"a"});
  EXPECT_TRUE(c.GetList().empty());

  c.Reset();
  EXPECT_FALSE(c.CanUndo());
  EXPECT_EQ(destroyed_, 1);
}

TEST_F(UndoFiles, LimitTakesOutTheOldestWithoutDestroyingThem) {
  struct Case {
    int limitBefore;  // set before adding
    int adds;
    std::vector<std::string> kept;
  } cases[] = {
      {-1, 4, {"e0", "e1", "e2", "e3"}},
      {-7, 3, {"e0", "e1", "e2"}},
      {0, 3, {}},
      {1, 3, {"e2"}},
      {2, 3, {"e1", "e2"}},
      {3, 3, {"e0", "e1", "e2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limitBefore);
    destroyed_ = 0;
    std::vector<std::unique_ptr<Entry>> dropped;
    {
      UndoContainer u;
      u.setMaxUndo(c.limitBefore);
      EXPECT_EQ(u.getMaxUndo(), c.limitBefore);
      std::vector<Entry*> made;
      for (int i = 0; i < c.adds; ++i) {
        made.push_back(new Entry(std::string("e").append(std::to_string(i)), &destroyed_));
        u.Add(made.back());
      }
      EXPECT_EQ(history(u, dir_.file("h")), c.kept);
      EXPECT_EQ(destroyed_, 0);
      // The entries taken out belong to the host again.
      for (std::size_t i = 0; i < made.size() - c.kept.size(); ++i) dropped.emplace_back(made[i]);
    }
    EXPECT_EQ(destroyed_, static_cast<int>(c.kept.size()));
  }
}

TEST_F(UndoFiles, SetMaxUndoShortensTheHistory) {
  UndoContainer u;
  std::vector<std::unique_ptr<Entry>> dropped;
  Entry* e[4];
  for (int i = 0; i < 4; ++i) {
    std::string name = "e";  // not "e" + a temporary: GCC 12's -Wrestrict at -O3
    name += std::to_string(i);
    e[i] = new Entry(name, &destroyed_);
    u.Add(e[i]);
  }
  u.setMaxUndo(4);
  EXPECT_EQ(u.Count(), 4u);
  u.setMaxUndo(2);
  EXPECT_EQ(history(u, dir_.file("h")), (std::vector<std::string>{"e2", "e3"}));
  dropped.emplace_back(e[0]);
  dropped.emplace_back(e[1]);
  u.setMaxUndo(1);
  EXPECT_EQ(history(u, dir_.file("h")), std::vector<std::string>{"e3"});
  dropped.emplace_back(e[2]);
  u.setMaxUndo(-1);  // lifting the limit brings nothing back
  EXPECT_EQ(u.Count(), 1u);
  u.setMaxUndo(0);
  EXPECT_FALSE(u.CanUndo());
  dropped.emplace_back(e[3]);
  EXPECT_EQ(destroyed_, 0);
}

// What the drop callback hands over: the entries in the order the limit
// takes them out, each exactly once, already out of the history.
struct DropLog {
  std::vector<std::string> names;
  std::vector<std::size_t> countsSeen;
  UndoContainer* container = nullptr;
};

void logAndDelete(UndoItem* item, void* context) {
  auto* log = static_cast<DropLog*>(context);
  log->names.push_back(item->Text());
  log->countsSeen.push_back(log->container->Count());
  EXPECT_EQ(item->Container(), log->container);
  delete item;
}

TEST_F(UndoFiles, DropCallbackHandsOverWhatTheLimitTakesOut) {
  struct Case {
    int limitBefore;
    int adds;
    int limitAfter;  // set after adding; -100 for none
    std::vector<std::string> dropped;
    std::vector<std::string> kept;
  } cases[] = {
      {-1, 3, -100, {}, {"e0", "e1", "e2"}},
      {0, 2, -100, {"e0", "e1"}, {}},  // limit 0: the item just added
      {1, 3, -100, {"e0", "e1"}, {"e2"}},
      {2, 4, -100, {"e0", "e1"}, {"e2", "e3"}},
      {-1, 4, 1, {"e0", "e1", "e2"}, {"e3"}},
      {3, 4, 1, {"e0", "e1", "e2"}, {"e3"}},
      {-1, 2, 5, {}, {"e0", "e1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.limitBefore << " " << c.adds << " " << c.limitAfter);
    destroyed_ = 0;
    DropLog log;
    {
      UndoContainer u;
      log.container = &u;
      u.installDropCallback(logAndDelete, &log);
      EXPECT_EQ(u.getDropCallback(), &logAndDelete);
      EXPECT_EQ(u.getDropContext(), &log);
      u.setMaxUndo(c.limitBefore);
      for (int i = 0; i < c.adds; ++i) {
        u.Add(new Entry(std::string("e").append(std::to_string(i)), &destroyed_));
      }
      if (c.limitAfter != -100) u.setMaxUndo(c.limitAfter);
      EXPECT_EQ(log.names, c.dropped);
      EXPECT_EQ(history(u, dir_.file("h")), c.kept);
      EXPECT_EQ(destroyed_, static_cast<int>(c.dropped.size()));
    }
    // Reset at the end destroys the rest and hands nothing more over.
    EXPECT_EQ(log.names, c.dropped);
    EXPECT_EQ(destroyed_, c.adds);
  }
}

TEST_F(UndoFiles, CopiesKeepTheDropCallbackAndNullStopsIt) {
  DropLog log;
  UndoContainer u;
  u.installDropCallback(logAndDelete, &log);
  u.setMaxUndo(1);
  UndoContainer copy(u);
  log.container = &copy;
  EXPECT_EQ(copy.getDropCallback(), &logAndDelete);
  copy.Add(new Entry("a", &destroyed_));
  auto* b = new Entry("b", &destroyed_);
  copy.Add(b);
  EXPECT_EQ(log.names, std::vector<std::string>{"a"});
  EXPECT_EQ(log.countsSeen, std::vector<std::size_t>{1});  // a was out when it came
  UndoContainer assigned;
  assigned = u;
  EXPECT_EQ(assigned.getDropContext(), &log);

  copy.installDropCallback(nullptr, nullptr);
  copy.Add(new Entry("c", &destroyed_));  // b leaves the history, handed to nobody
  EXPECT_EQ(log.names, std::vector<std::string>{"a"});
  EXPECT_EQ(destroyed_, 1);
  const std::unique_ptr<Entry> mine(b);  // the host's again
}

TEST_F(UndoFiles, StoreWritesTheFileByteForByte) {
  struct Case {
    std::vector<std::string> texts;
    std::string file;
  } cases[] = {
      {{}, "<xml>\n<undos>\n</undos>\n</xml>\n"},
      {{"move 3 points"}, "<xml>\n<undos>\n<undo>move 3 points</undo>\n</undos>\n</xml>\n"},
      {{"a", "", "<b x=\"1\">&"},  // written unchanged, not escaped
       "<xml>\n<undos>\n<undo>a</undo>\n<undo></undo>\n<undo><b "
       "x=\"1\">&</undo>\n</undos>\n</xml>\n"},
      {{std::string("cut\0here", 8)}, "<xml>\n<undos>\n<undo>cut</undo>\n</undos>\n</xml>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    UndoContainer u;
    for (const std::string& t : c.texts) u.Add(new Entry(t, &destroyed_));
    const TestPath p = dir_.file("st\xc3\xb6re.xml", L"st\u00f6re.xml");
    writeFile(p, std::string(200, 'o'));  // an existing file is replaced
    EXPECT_TRUE(u.Store(p.wide));
    EXPECT_EQ(u.getFileName(), p.wide);
    EXPECT_EQ(readFile(p), c.file);
  }
}

TEST_F(UndoFiles, StoreWithoutPathUsesTheRememberedFile) {
  UndoContainer u;
  EXPECT_FALSE(u.Store(L""));  // no file named yet

  const TestPath first = dir_.file("first.xml");
  EXPECT_TRUE(u.Store(first.wide));
  u.Add(new Entry("later", &destroyed_));
  EXPECT_TRUE(u.Store(L""));
  EXPECT_EQ(readFile(first), "<xml>\n<undos>\n<undo>later</undo>\n</undos>\n</xml>\n");
  EXPECT_EQ(u.getFileName(), first.wide);
}

TEST_F(UndoFiles, StoreReportsFilesItCouldNotWrite) {
  struct Case {
    std::wstring path;
  } cases[] = {
      {dir_.file("missing/store.xml").wide},  // folder does not exist
      {dir_.path().wide},                     // a folder, not a file
      {L"/dev/full"},                         // opens, but nothing can be written
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    if (c.path == L"/dev/full" && !reporttest::exists({"/dev/full", L"/dev/full"})) continue;
    UndoContainer u;
    u.Add(new Entry("x", &destroyed_));
    EXPECT_FALSE(u.Store(c.path));
    EXPECT_TRUE(u.CanUndo());
  }
}

TEST_F(UndoFiles, LoadEmptiesTheHistoryAndLeavesTheFile) {
  const TestPath p = dir_.file(
      "l\xc3\xa4"
      "d.xml",
      L"l\u00e4d.xml");
  const std::string stored = "<xml>\n<undos>\n<undo>a</undo>\n<undo>" + std::string(40000, 'b') +
                             "</undo>\n</undos>\n</xml>\n";
  writeFile(p, stored);

  UndoContainer u;
  u.Add(new Entry("a", &destroyed_));
  u.Add(new Entry("b", &destroyed_));
  EXPECT_FALSE(u.Load(p.wide));
  EXPECT_FALSE(u.CanUndo());
  EXPECT_EQ(destroyed_, 2);
  EXPECT_EQ(readFile(p), stored);
  EXPECT_EQ(u.getFileName(), p.wide);

  u.Parse("<undo>a</undo>");  // makes no entries either
  EXPECT_FALSE(u.CanUndo());

  u.Add(new Entry("c", &destroyed_));
  EXPECT_FALSE(u.Load(dir_.file("none.xml").wide));
  EXPECT_FALSE(u.CanUndo());
  EXPECT_EQ(destroyed_, 3);
  EXPECT_EQ(u.getFileName(), dir_.file("none.xml").wide);
}

TEST_F(UndoFiles, TimeStampIsTheUtcTimeOfAdding) {
  UndoContainer u;
  auto* e = new Entry("t", &destroyed_);
  const std::time_t before = std::time(nullptr);
  u.Add(e);
  const std::time_t after = std::time(nullptr);

  std::tm stamp{};
  stamp.tm_year = e->Year() - 1900;
  stamp.tm_mon = e->Month() - 1;
  stamp.tm_mday = e->Day();
  stamp.tm_hour = e->Hour();
  stamp.tm_min = e->Minute();
  stamp.tm_sec = e->Second();
  const std::time_t added = peltools::test::utcTimeOf(stamp);  // the fields read as UTC
  EXPECT_GE(added, before);
  EXPECT_LE(added, after);

  std::tm utc{};
  peltools::test::utcCalendar(added, utc);  // every field is in its calendar range
  EXPECT_EQ(utc.tm_mday, e->Day());
  EXPECT_EQ(utc.tm_mon + 1, e->Month());
  EXPECT_EQ(utc.tm_hour, e->Hour());
}

bool allowAll(peltools::act_t) {
  return true;
}

TEST_F(UndoFiles, CopiesTakeTheSettingsButNotTheEntries) {
  UndoContainer source;
  source.setMaxUndo(3);
  source.installCallback(allowAll);
  const TestPath p = dir_.file("source.xml");
  source.Add(new Entry("s1", &destroyed_));
  ASSERT_TRUE(source.Store(p.wide));

  {
    UndoContainer copy(source);
    EXPECT_FALSE(copy.CanUndo());
    EXPECT_EQ(copy.getMaxUndo(), 3);
    EXPECT_EQ(copy.getCallback(), &allowAll);
    EXPECT_EQ(copy.getFileName(), p.wide);

    UndoContainer assigned;
    assigned.Add(new Entry("own", &destroyed_));
    assigned = source;  // its own entry is destroyed, the source's stay the source's
    EXPECT_EQ(destroyed_, 1);
    EXPECT_FALSE(assigned.CanUndo());
    EXPECT_EQ(assigned.getMaxUndo(), 3);
    EXPECT_EQ(assigned.getCallback(), &allowAll);
    EXPECT_EQ(assigned.getFileName(), p.wide);

    const UndoContainer& alias = assigned;
    assigned = alias;  // self-assignment keeps everything
    EXPECT_EQ(assigned.getMaxUndo(), 3);
  }
  EXPECT_EQ(destroyed_, 1);
  EXPECT_EQ(history(source, dir_.file("h")), std::vector<std::string>{"s1"});
}

TEST(UndoItem, CopiesCopyEveryField) {
  int destroyed = 0;
  UndoContainer u;
  auto* e = new Entry("e", &destroyed);
  e->SetDescription(L"Punkte l\u00f6schen");
  u.Add(e);
  Entry copy(*e);
  EXPECT_EQ(copy.Container(), &u);
  EXPECT_EQ(copy.Description(), L"Punkte l\u00f6schen");
  EXPECT_EQ(copy.Year(), e->Year());
  EXPECT_EQ(copy.Second(), e->Second());
}

}  // namespace
