#include <peltools/Undo.h>

#include <boost/date_time/c_time.hpp>
#include <boost/date_time/posix_time/conversion.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <cstdio>
#include <vector>

#include "platform/fs.h"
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

// Calendar time -> broken-down UTC -> Boost time at second resolution. Both
// steps throw when the time has no calendar date (gmtime fails, or the year
// is outside the date library's range), before anything is changed.
UtcStamp utcNow() {
  const std::time_t now = currentClock();
  std::tm broken{};
  boost::date_time::c_time::gmtime(&now, &broken);
  const boost::posix_time::ptime time = boost::posix_time::ptime_from_tm(broken);
  const boost::gregorian::date date = time.date();
  const boost::posix_time::time_duration clock = time.time_of_day();
  return {static_cast<int>(clock.hours()),   static_cast<int>(clock.minutes()),
          static_cast<int>(clock.seconds()), static_cast<int>(date.day()),
          static_cast<int>(date.month()),    static_cast<int>(date.year())};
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
    : fileName_(other.fileName_), maxUndo_(other.maxUndo_), callback_(other.callback_) {}

UndoContainer& UndoContainer::operator=(const UndoContainer& other) {
  if (this == &other) return *this;
  Reset();
  fileName_ = other.fileName_;
  maxUndo_ = other.maxUndo_;
  callback_ = other.callback_;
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
// made it decides its fate.
void UndoContainer::dropOldest() {
  items_.pop_front();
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
