/*
 * Pins down AppErrors, a table from integer codes to message texts. Def stores a run of texts
 * under consecutive codes from a starting code, the call operator looks a text up and gives "?"
 * for an unknown code, and the index operator hands the code back. The tests fill small tables and
 * check where a run ends, what its return value says, and that texts and copied tables do not
 * depend on their source.
 */
#include <gtest/gtest.h>
#include <peltools/AppErrors.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Expect {
  int code;
  std::string text;
};

// The expected text is a std::string, so the comparison is by content and not by address. Listing
// the codes just outside a run with "?" shows that it did not spill over.
void expectTexts(const AppErrors& table, const std::vector<Expect>& expected) {
  for (const auto& e : expected) {
    SCOPED_TRACE(e.code);
    EXPECT_EQ(table(e.code), e.text);
  }
}

// Texts go to 100, 101 and so on until a null or empty one, which is not stored. Reaching that end
// counts as success, even when nothing was stored or there is no array.
TEST(AppErrorsDef, RunEndsAtNullOrEmptyText) {
  const char* const twoThenNull[] = {"disk full", "no scanner", nullptr};
  const char* const nullFirst[] = {nullptr};
  const char* const emptyFirst[] = {"", "never", nullptr};
  const char* const emptySecond[] = {"only", "", "never", nullptr};
  struct Case {
    const char* name;
    const char* const* texts;
    std::vector<Expect> expected;
  } cases[] = {
      {"two then null",
       twoThenNull,
       {{99, "?"}, {100, "disk full"}, {101, "no scanner"}, {102, "?"}}},
      {"null first", nullFirst, {{100, "?"}}},
      {"empty first", emptyFirst, {{100, "?"}, {101, "?"}}},
      {"empty second", emptySecond, {{100, "only"}, {101, "?"}, {102, "?"}}},
      {"no array", nullptr, {{100, "?"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppErrors table;
    EXPECT_TRUE(table.Def(100, c.texts));
    expectTexts(table, c.expected);
  }
}

TEST(AppErrorsDef, TakenCodeStopsTheRunWithoutOverwriting) {
  AppErrors table;
  const char* const first[] = {"disk full", "no scanner", nullptr};
  ASSERT_TRUE(table.Def(100, first));

  const char* const onto101[] = {"replaced", nullptr};
  EXPECT_FALSE(table.Def(101, onto101));
  // Code 99 is free and is stored, 100 is taken, so the run stops there and returns false. The
  // entry already made at 99 stays, and "unreached" is not tried at 101.
  const char* const from99[] = {"low battery", "replaced", "unreached", nullptr};
  EXPECT_FALSE(table.Def(99, from99));

  expectTexts(table, {{99, "low battery"}, {100, "disk full"}, {101, "no scanner"}, {102, "?"}});
}

TEST(AppErrorsDef, KeepsCopiesOfTheTexts) {
  AppErrors table;
  std::string text = "cable unplugged";
  const char* const texts[] = {text.c_str(), nullptr};
  ASSERT_TRUE(table.Def(-7, texts));
  // The new text has the same 15 characters as the old one, so it can reuse the string's memory. A
  // table that kept the pointer would now show the X's.
  text.assign("XXXXXXXXXXXXXXX");
  EXPECT_STREQ(table(-7), "cable unplugged");
}

TEST(AppErrorsDef, RunStopsAtTheLargestCode) {
  AppErrors table;
  const char* const texts[] = {"last", "past the end", nullptr};
  // No code follows INT_MAX, so the second text has no place and the call reports false. The
  // lookup at INT_MIN shows that the code did not wrap round.
  EXPECT_FALSE(table.Def(INT_MAX, texts));
  expectTexts(table, {{INT_MAX, "last"}, {INT_MIN, "?"}});

  const char* const one[] = {"lowest", nullptr};
  EXPECT_TRUE(table.Def(INT_MIN, one));
  EXPECT_STREQ(table(INT_MIN), "lowest");
}

TEST(AppErrorsLookup, UnknownCodeIsQuestionMark) {
  AppErrors table;
  for (int code : {0, 1, -1, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(code);
    EXPECT_STREQ(table(code), "?");
  }
}

TEST(AppErrorsLookup, IndexReturnsTheCodeItself) {
  AppErrors empty;
  AppErrors filled;
  const char* const texts[] = {"forty-two", nullptr};
  ASSERT_TRUE(filled.Def(42, texts));
  // Only 42 is defined, and only in one table, so the result cannot depend on the content.
  for (int code : {42, 0, -3, INT_MAX}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(empty[code], code);
    EXPECT_EQ(filled[code], code);
  }
}

TEST(AppErrorsCopy, CopyOutlivesTheOriginal) {
  auto original = std::make_unique<AppErrors>();
  const char* const texts[] = {"disk full", "no scanner", nullptr};
  ASSERT_TRUE(original->Def(1, texts));
  AppErrors copy(*original);
  original.reset();
  expectTexts(copy, {{1, "disk full"}, {2, "no scanner"}, {3, "?"}});
}

TEST(AppErrorsCopy, AssignmentReplacesEveryEntry) {
  AppErrors source;
  const char* const sourceTexts[] = {"source one", nullptr};
  ASSERT_TRUE(source.Def(1, sourceTexts));
  AppErrors target;
  const char* const targetTexts[] = {"target one", "target two", nullptr};
  ASSERT_TRUE(target.Def(1, targetTexts));

  target = source;
  // Code 2 existed only in the target. Its "?" shows that assignment drops old entries instead of
  // merging them.
  expectTexts(target, {{1, "source one"}, {2, "?"}});

  // The copy is independent: new codes in the target do not reach the source.
  const char* const more[] = {"target only", nullptr};
  EXPECT_TRUE(target.Def(5, more));
  EXPECT_STREQ(source(5), "?");
}

TEST(AppErrorsCopy, SelfAssignmentChangesNothing) {
  AppErrors table;
  const char* const texts[] = {"kept", nullptr};
  ASSERT_TRUE(table.Def(3, texts));
  // The address is kept because text alone could not tell an untouched entry from one that was
  // freed and rebuilt. Comparing const char* values with EXPECT_EQ compares addresses.
  const char* before = table(3);
  AppErrors& alias = table;
  table = alias;
  EXPECT_EQ(table(3), before);  // the same entry, not a rebuilt one
  EXPECT_STREQ(table(3), "kept");
}

}  // namespace
