// UndoContainer: the bounded history of undo entries, each stamped with the
// UTC time of the replaceable clock (UndoClock.h) when it is added, and its
// store file. Load cannot rebuild the host's entry types and always fails.
#include <peltools/Undo.h>

#include <algorithm>
#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <vector>

#include "platform/fs.h"
#include "text/CivilDate.h"
#include "undo/UndoClock.h"

namespace peltools {
namespace {

std::time_t systemClock() {
  return std::time(nullptr);
}

detail::UndoClock currentClock = systemClock;

struct UtcStamp {
  int hour, minute, second, day, month, year;
};

using peltools::civil::civilFromDays;

// Calendar time -> UTC date and time of day -> Boost date, which checks the
// range. Both steps throw when the time has no calendar date (std::runtime_error
// when the year does not even fit the broken-down form, std::out_of_range when
// it is outside the date library's years), before anything is changed.
UtcStamp utcNow() {
  const std::time_t now = currentClock();
  const auto seconds = static_cast<std::int64_t>(now);
  std::int64_t days = seconds / 86400;
  std::int64_t secondOfDay = seconds % 86400;
  if (secondOfDay < 0) {
    secondOfDay += 86400;
    --days;
  }
  std::int64_t year = 0;
  int month = 0;
  int day = 0;
  civilFromDays(days, year, month, day);
  // gmtime's struct tm keeps the year as an int counted from 1900.
  if (year - 1900 > std::numeric_limits<int>::max() ||
      year - 1900 < std::numeric_limits<int>::min()) {
    throw std::runtime_error("could not convert calendar time to UTC time");
  }
  const boost::gregorian::date date(
      static_cast<unsigned short>(std::clamp<std::int64_t>(year, 0, 65535)),
      static_cast<unsigned short>(month), static_cast<unsigned short>(day));
  return {static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
          static_cast<int>(secondOfDay % 60),   static_cast<int>(date.day()),
          static_cast<int>(date.month()),       static_cast<int>(date.year())};
}

}  // namespace

namespace detail {

UndoClock setUndoClock(UndoClock clock) {
  const UndoClock before = currentClock;
  currentClock = clock != nullptr ? clock : systemClock;
  return before;
}

}  // namespace detail

UndoItem::UndoItem() = default;
UndoItem::UndoItem(const UndoItem& other) = default;
UndoItem& UndoItem::operator=(const UndoItem& other) = default;
UndoItem::~UndoItem() = default;

UndoContainer::UndoContainer() = default;

UndoContainer::UndoContainer(const UndoContainer& other)
    : fileName_(other.fileName_),
      maxUndo_(other.maxUndo_),
      callback_(other.callback_),
      dropCallback_(other.dropCallback_),
      dropContext_(other.dropContext_) {}

UndoContainer& UndoContainer::operator=(const UndoContainer& other) {
  if (this == &other) return *this;
  Reset();
  fileName_ = other.fileName_;
  maxUndo_ = other.maxUndo_;
  callback_ = other.callback_;
  dropCallback_ = other.dropCallback_;
  dropContext_ = other.dropContext_;
  return *this;
}

UndoContainer::~UndoContainer() {
  Reset();
}

void UndoContainer::Add(UndoItem* item) {
  if (item == nullptr) return;
  const UtcStamp stamp = utcNow();  // may throw; nothing is touched before
  item->container_ = this;
  item->hour_ = stamp.hour;
  item->minute_ = stamp.minute;
  item->second_ = stamp.second;
  item->day_ = stamp.day;
  item->month_ = stamp.month;
  item->year_ = stamp.year;
  items_.push_back(item);
  if (maxUndo_ >= 0 && items_.size() > static_cast<std::size_t>(maxUndo_)) dropOldest();
}

// The dropped entry leaves the history without being destroyed: the host that
// made it decides its fate, told through its drop callback. The entry is out
// of the list before the callback runs, so a callback that looks at the
// container sees the history without it.
void UndoContainer::dropOldest() {
  UndoItem* dropped = items_.front();
  items_.pop_front();
  if (dropCallback_ != nullptr) dropCallback_(dropped, dropContext_);
}

bool UndoContainer::CanUndo() const {
  return !items_.empty();
}

bool UndoContainer::Undo(UndoItem& /*item*/) {
  return false;
}

std::list<UndoItem*> UndoContainer::GetList() const {
  return {};
}

void UndoContainer::Reset() {
  for (UndoItem* item : items_) delete item;
  items_.clear();
}

void UndoContainer::setMaxUndo(int n) {
  maxUndo_ = n;
  if (n < 0) return;
  while (items_.size() > static_cast<std::size_t>(n)) dropOldest();
}

void UndoContainer::installCallback(Callback callback) {
  callback_ = callback;
}

void UndoContainer::installDropCallback(DropCallback callback, void* context) {
  dropCallback_ = callback;
  dropContext_ = context;
}

bool UndoContainer::Store(const std::wstring& path) {
  if (!path.empty()) fileName_ = path;
  std::FILE* file = platform::openFile(fileName_, "wt");
  if (file == nullptr) return false;
  bool written = std::fputs("<xml>\n<undos>\n", file) >= 0;
  for (const UndoItem* item : items_) {
    const std::string text = item->Text();
    written = written && std::fputs("<undo>", file) >= 0 && std::fputs(text.c_str(), file) >= 0 &&
              std::fputs("</undo>\n", file) >= 0;
  }
  written = written && std::fputs("</undos>\n</xml>\n", file) >= 0;
  // Buffered output only meets a full disk at fclose: its result counts too.
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}

bool UndoContainer::Load(const std::wstring& path) {
  fileName_ = path;
  Reset();
  std::FILE* file = platform::openFile(fileName_, "rt");
  if (file == nullptr) return false;
  std::vector<char> line(32768);
  while (std::fgets(line.data(), static_cast<int>(line.size()), file) != nullptr) {
    // Entries are the host's types; the library cannot rebuild them from text.
  }
  std::fclose(file);
  return false;
}

void UndoContainer::Parse(const char* /*line*/) {}

}  // namespace peltools
