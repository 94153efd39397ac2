// peltool: the peltools library from a shell.
#include <peltools/peltools.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    std::puts("usage: peltool <command> [options]\n\ncommands: demo");
    return argc < 2 ? 2 : 0;
  }
  std::fprintf(stderr, "peltool: unknown command '%s'\n", argv[1]);
  return 2;
}
