// Stand-in for the ftp command until the transfer members exist.
#include "Args.h"
#include "Commands.h"

namespace peltool {
int ftpCommand(const std::vector<std::string>&) { throw Failure{"not available in this build"}; }
}  // namespace peltool
