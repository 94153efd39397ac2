// The subcommands of peltool. Each takes the words after its name and returns
// the process's exit status; bad input is thrown as peltool::Failure.
#pragma once

#include <string>
#include <vector>

namespace peltool {

int unitsCommand(const std::vector<std::string>& args);
int ftpCommand(const std::vector<std::string>& args);
int dxfCommand(const std::vector<std::string>& args);
int plotCommand(const std::vector<std::string>& args);
int demoCommand(const std::vector<std::string>& args);

}  // namespace peltool
