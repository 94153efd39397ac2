// The clock behind the time stamps of undo entries. Tests swap it to reach
// the dates the calendar cannot represent.
#pragma once

#include <ctime>

namespace peltools::detail {

using UndoClock = std::time_t (*)();

/// Installs clock (null: the system clock, std::time) and returns the one
/// installed before.
UndoClock setUndoClock(UndoClock clock);

}  // namespace peltools::detail
