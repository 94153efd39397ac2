// peltool: the peltools library from a shell.
#include <clocale>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "Args.h"
#include "Commands.h"

namespace {

const char* const kUsage =
    "usage: peltool <command> [options]\n"
    "\n"
    "commands:\n"
    "  units LENGTH [--from UNIT] [--to UNIT] [--small]   convert a typed length\n"
    "  units --list                                       name the units\n"
    "  ftp get URL [LOCAL] | ftp put LOCAL URL | ftp ls URL   FTP transfers and listings\n"
    "  dxf IN OUT.dxf                                     points and polylines to DXF\n"
    "  plot IN.csv OUT.png|OUT.gif                        series of a CSV file as a plot\n"
    "  demo [DIR]                                         write a small survey into DIR\n"
    "\n"
    "'peltool <command> --help' tells more; 'peltool --version' names the version.\n"
    "\n"
    "exit status: 0 done, 1 the work failed, 2 bad command line; ftp also 3 no\n"
    "connection, 4 login refused, 5 remote file or folder missing, 130 interrupted.\n";

struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>&);
};

const Command kCommands[] = {
    {"units", peltool::unitsCommand}, {"ftp", peltool::ftpCommand},   {"dxf", peltool::dxfCommand},
    {"plot", peltool::plotCommand},   {"demo", peltool::demoCommand},
};

}  // namespace

int main(int argc, char** argv) {
  // The host's locale decides the code page of narrow text, as in any host.
  std::setlocale(LC_ALL, "");
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return peltool::kUsage;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (name == "--version" || name == "-V") {
    std::printf("peltool %s\n", PELTOOL_VERSION);
    return 0;
  }
  std::vector<std::string> rest(argv + 2, argv + argc);
  for (const Command& c : kCommands) {
    if (name != c.name) continue;
    try {
      return c.run(rest);
    } catch (const peltool::Failure& f) {
      std::fprintf(stderr, "peltool %s: %s\n", c.name, f.message.c_str());
      return f.status;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "peltool %s: %s\n", c.name, e.what());
      return peltool::kFailed;
    }
  }
  std::fprintf(stderr, "peltool: unknown command '%s' (see 'peltool --help')\n", name.c_str());
  return peltool::kUsage;
}
