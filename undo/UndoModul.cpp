// UndoModul and UndoModulList: the registry of the host's undo modules.
#include <peltools/Undo.h>

#include <algorithm>

namespace peltools {

// Registers undo modules as raw pointers that the list owns from AddModule until DelModule hands
// one back or destroyAll deletes it. Copying a list transfers no modules, because two owners would
// delete the same pointer twice.
UndoModulList undoModulList;

UndoModul::UndoModul(const char* name) : name_(name == nullptr ? "" : name) {}

UndoModulList::UndoModulList() = default;

UndoModulList::UndoModulList(const UndoModulList& /*other*/) {}

// Assignment only empties the target; without the self test, a list assigned to itself would lose
// its modules.
UndoModulList& UndoModulList::operator=(const UndoModulList& other) {
  if (this == &other) return *this;
  destroyAll();
  return *this;
}

UndoModulList::~UndoModulList() {
  destroyAll();
}

void UndoModulList::destroyAll() {
  for (UndoModul* m : modules_) delete m;
  modules_.clear();
}

void UndoModulList::AddModule(UndoModul* m) {
  if (m == nullptr) return;
  modules_.push_back(m);
}

// The match is by name, so the first entry of that name is returned, possibly another object than
// m; the caller then owns it.
UndoModul* UndoModulList::DelModule(UndoModul* m) {
  if (m == nullptr) return nullptr;
  const std::string& name = m->ModulName();
  const auto found = std::find_if(modules_.begin(), modules_.end(),
                                  [&name](const UndoModul* r) { return r->ModulName() == name; });
  if (found == modules_.end()) return nullptr;
  UndoModul* taken = *found;
  modules_.erase(found);
  return taken;
}

}  // namespace peltools
