// Undo history: time-stamped entries that a host derives from UndoItem, the
// container that keeps them and writes them to a store file, and the registry
// of the host's undo modules.
//
// Undoing itself is the host's business: the container keeps, bounds, stamps
// and stores entries, but never calls an entry's Undo or Redo.
#pragma once

#include <peltools/Export.h>

#include <cstddef>
#include <list>
#include <string>
#include <vector>

namespace peltools {

class UndoContainer;

/// The actions of an undo history, as a host reports them to the callback it
/// installs with UndoContainer::installCallback. The container stores that
/// callback for its host and never raises an action itself. A callback answers
/// true when the action may go ahead, false to refuse it.
enum act_t {
  actAdd,    // an entry is about to be added
  actUndo,   // the newest action is about to be undone
  actRedo,   // an undone action is about to be done again
  actReset,  // the whole history is about to be discarded
  actStore,  // the history is about to be written to its store file
  actLoad,   // the history is about to be replaced from a store file
};

/// One undoable action of the host. The host derives its own entry type and
/// implements the four operations; the container calls only Text.
///
/// The time stamp (UTC, set by UndoContainer::Add) and the container pointer
/// are zero and null until the entry is added. Copies copy every field,
/// the container pointer included.
class PELTOOLS_API UndoItem {
 public:
  UndoItem();
  UndoItem(const UndoItem& other);
  UndoItem& operator=(const UndoItem& other);

  /// Reverts the action; true when it was undone. Never called by the library.
  virtual bool Undo() = 0;
  /// The entry's text form, which UndoContainer::Store writes unchanged
  /// between "<undo>" and "</undo>" (it is not escaped, so it should hold no
  /// markup of its own). Written up to its first zero byte.
  virtual std::string Text() const = 0;
  /// Performs the action again after Undo; true when it was redone. Never
  /// called by the library.
  virtual bool Redo() = 0;
  /// Restores the entry from a text form that Text gave; true when it could.
  /// Never called by the library (it cannot make host entries from a file).
  virtual bool FromText(const std::string& text) = 0;

  /// Virtual, so that the container destroys host entries whole (with the
  /// resources of the derived type).
  virtual ~UndoItem();

  /// The container the entry was added to; null before Add.
  UndoContainer* Container() const { return container_; }
  /// UTC time of adding: hour 0-23, minute, second, day 1-31, month 1-12,
  /// year in full (2024).
  int Hour() const { return hour_; }
  int Minute() const { return minute_; }
  int Second() const { return second_; }
  int Day() const { return day_; }
  int Month() const { return month_; }
  int Year() const { return year_; }

  /// A description for the host's user interface; empty at first.
  const std::wstring& Description() const { return description_; }
  void SetDescription(const std::wstring& text) { description_ = text; }

 private:
  friend class UndoContainer;

  UndoContainer* container_ = nullptr;
  int hour_ = 0;
  int minute_ = 0;
  int second_ = 0;
  int day_ = 0;
  int month_ = 0;
  int year_ = 0;
  std::wstring description_;
};

/// The history of a host's undoable actions, oldest first.
///
/// The container owns its entries from Add on and destroys them in Reset and
/// in its destructor. An entry that a limit pushes out (Add, setMaxUndo) is
/// taken out of the history but not destroyed: it belongs to the host again,
/// which learns of it through the drop callback (installDropCallback).
///
///   UndoContainer c; c.setMaxUndo(2);
///   c.Add(a); c.Add(b); c.Add(d);   => history b, d (a is the host's again)
///   c.setMaxUndo(1);                => history d (b is the host's again)
class PELTOOLS_API UndoContainer {
 public:
  using Callback = bool (*)(act_t);
  /// Receives an entry that the limit took out of the history, with the
  /// context given to installDropCallback. The entry is the host's from then
  /// on: it may destroy it (delete item) or keep it.
  using DropCallback = void (*)(UndoItem* item, void* context);

  /// Empty history, no limit, no callback, no store file.
  UndoContainer();
  /// Copies the store file name, the limit and both callbacks. The entries
  /// belong to the source alone, so the copy starts with an empty history.
  UndoContainer(const UndoContainer& other);
  /// Destroys this container's own entries, then copies the store file name,
  /// the limit and both callbacks of other; the history is left empty (other's
  /// entries stay other's). Self-assignment changes nothing.
  UndoContainer& operator=(const UndoContainer& other);
  /// Reset().
  virtual ~UndoContainer();

  /// Stamps item with the current UTC time (second resolution), takes it over
  /// and appends it; then, when a limit of 0 or more is set and the history is
  /// longer, takes the oldest entry out (with limit 0, item itself). A null
  /// item does nothing. When the clock cannot be read as a calendar date the
  /// date library's exception (std::runtime_error, std::out_of_range) passes
  /// and neither the item nor the history is changed.
  void Add(UndoItem* item);
  /// True when the history holds at least one entry.
  bool CanUndo() const;
  /// Does nothing and answers false: undoing is the host's business.
  bool Undo(UndoItem& item);
  /// A new, empty list: the container's own list is not handed out.
  std::list<UndoItem*> GetList() const;
  /// Destroys every entry and empties the history.
  void Reset();
  /// Number of entries in the history.
  std::size_t Count() const { return items_.size(); }

  /// Limit on the number of entries; -1 (the default) or any negative value
  /// means none. A limit of 0 or more takes the oldest entries out until the
  /// history holds at most n (they are not destroyed).
  void setMaxUndo(int n);
  int getMaxUndo() const { return maxUndo_; }

  /// Stores the callback for the host; the container never calls it.
  void installCallback(Callback callback);
  Callback getCallback() const { return callback_; }
  /// Hands every entry that a limit takes out of the history from now on
  /// (in Add, with limit 0 the item just added, and in setMaxUndo) to
  /// callback, oldest first, once it has left the history; context is passed
  /// along. Null (the default) hands nothing over: the host must then keep
  /// its own pointers to the entries. Reset and the destructor destroy the
  /// entries still in the history and call nothing.
  ///   c.setMaxUndo(1); c.installDropCallback(deleteItem, nullptr);
  ///   c.Add(a); c.Add(b);   => deleteItem(a, nullptr); history b
  void installDropCallback(DropCallback callback, void* context);
  DropCallback getDropCallback() const { return dropCallback_; }
  void* getDropContext() const { return dropContext_; }

  /// Writes the history to path (UTF-16), replacing the file:
  ///   "<xml>\n<undos>\n" + "<undo>" Text() "</undo>\n" per entry (oldest
  ///   first) + "</undos>\n</xml>\n".
  /// A non-empty path becomes the store file name; an empty path writes to the
  /// one remembered from before. True when the whole file was written; false
  /// when it cannot be opened or a write or the close fails.
  bool Store(const std::wstring& path);
  /// path becomes the store file name and the history is destroyed (Reset).
  /// The file is read to its end, but no entries are made from it (the
  /// library cannot make host entries), so the answer is always false.
  bool Load(const std::wstring& path);
  /// Does nothing.
  void Parse(const char* line);

  /// The store file name (UTF-16); empty until Store or Load names one.
  const std::wstring& getFileName() const { return fileName_; }

 private:
  void dropOldest();

  std::wstring fileName_;
  std::list<UndoItem*> items_;
  int maxUndo_ = -1;
  Callback callback_ = nullptr;
  DropCallback dropCallback_ = nullptr;
  void* dropContext_ = nullptr;
};

/// Names one module of the host that keeps undo history. A plain value.
class PELTOOLS_API UndoModul {
 public:
  /// A module with a copy of name (null => "").
  UndoModul(const char* name);

  std::string& ModulName() { return name_; }
  const std::string& ModulName() const { return name_; }

 private:
  std::string name_;
};

/// The registry of the modules present, in registration order. It owns the
/// modules registered in it and destroys them with itself.
///
///   AddModule(A1); AddModule(B); AddModule(A2);  DelModule(&UndoModul("A"))
///   => A1 taken out and handed back; order B, A2.
class PELTOOLS_API UndoModulList {
 public:
  /// An empty registry.
  UndoModulList();
  /// The modules belong to the source alone, so a copy starts empty.
  UndoModulList(const UndoModulList& other);
  /// Destroys this registry's own modules and leaves it empty (other's modules
  /// stay other's). Self-assignment changes nothing.
  UndoModulList& operator=(const UndoModulList& other);
  /// Destroys every module still registered.
  virtual ~UndoModulList();

  /// Appends m and takes it over; null does nothing. Several modules may share
  /// a name (register each object once).
  void AddModule(UndoModul* m);
  /// Takes the first registered module whose name equals m's name (exactly)
  /// out of the registry, keeping the others' order, and returns it: it is not
  /// destroyed and belongs to the caller again (it may be m itself or another
  /// module of that name). Null m or no match: nothing, null.
  UndoModul* DelModule(UndoModul* m);

  /// The registered modules, in registration order.
  const std::vector<UndoModul*>& Modules() const { return modules_; }

 private:
  void destroyAll();

  std::vector<UndoModul*> modules_;
};

/// The process-wide registry: empty at library load, destroyed (with every
/// module still registered) at unload. Used from one thread at a time.
PELTOOLS_API extern UndoModulList undoModulList;

}  // namespace peltools
