/*
 * Runs UndoContainer::Add under a replaced clock and checks the date and time it stamps on an
 * entry. A case installs its clock with setUndoClock, adds an Entry and reads the fields back. The
 * clock is set apart from any container and outlives it, so the fixture puts the system's back
 * after each test. For a time that gives no valid date, Add must throw and leave container and
 * entry unchanged.
 */
#include <gtest/gtest.h>
#include <peltools/Undo.h>

#include <ctime>
#include <limits>
#include <stdexcept>
#include <string>

#include "undo/UndoClock.h"

namespace {

using peltools::UndoContainer;

class Entry : public peltools::UndoItem {
 public:
  bool Undo() override { return false; }
  std::string Text() const override { return "e"; }
  bool Redo() override { return false; }
  bool FromText(const std::string&) override { return false; }
};

// Restores the system clock whatever the test does.
class UndoClock : public ::testing::Test {
 protected:
  void TearDown() override { peltools::detail::setUndoClock(nullptr); }
};

TEST_F(UndoClock, StampsTheClocksUtcTime) {
  struct Case {
    std::time_t t;
    int year, month, day, hour, minute, second;
  } cases[] = {
      {0, 1970, 1, 1, 0, 0, 0},
      {951782399, 2000, 2, 28, 23, 59, 59},
      {951782400 + 86399, 2000, 2, 29, 23, 59, 59},  // leap day
      {2147483648, 2038, 1, 19, 3, 14, 8},           // past 32-bit time_t
      {253402300799, 9999, 12, 31, 23, 59, 59},      // last second of the date range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    // static, because the clock is a plain function pointer: only a lambda without captures
    // converts to one, and it cannot use an automatic local.
    static std::time_t now;
    now = c.t;
    peltools::detail::setUndoClock([] { return now; });
    UndoContainer u;
    auto* e = new Entry;
    u.Add(e);
    EXPECT_EQ(e->Year(), c.year);
    EXPECT_EQ(e->Month(), c.month);
    EXPECT_EQ(e->Day(), c.day);
    EXPECT_EQ(e->Hour(), c.hour);
    EXPECT_EQ(e->Minute(), c.minute);
    EXPECT_EQ(e->Second(), c.second);
  }
}

TEST_F(UndoClock, DatesOutsideTheCalendarThrowAndChangeNothing) {
  struct Case {
    const char* name;
    std::time_t (*clock)();
    bool rangeError;  // std::out_of_range from the date library, else std::runtime_error
  } cases[] = {
      {"year 10000", [] { return std::time_t{253402300800}; }, true},
      {"year 1300", [] { return std::time_t{-21458000000}; }, true},
      {"no broken-down time", [] { return std::numeric_limits<std::time_t>::max(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UndoContainer u;
    // The case before left its failing clock installed, and adding kept must succeed.
    peltools::detail::setUndoClock(nullptr);
    auto* kept = new Entry;
    u.Add(kept);

    peltools::detail::setUndoClock(c.clock);
    // Lives on the stack, so the container must not keep it after the throw: it destroys the
    // entries it holds.
    Entry item;
    if (c.rangeError) {
      EXPECT_THROW(u.Add(&item), std::out_of_range);
    } else {
      EXPECT_THROW(u.Add(&item), std::runtime_error);
    }
    EXPECT_EQ(u.Count(), 1u);
    EXPECT_EQ(item.Container(), nullptr);
    EXPECT_EQ(item.Year(), 0);
    EXPECT_EQ(item.Hour(), 0);
  }
}

}  // namespace
