// A host program built against the installed peltools package.
#include <peltools/peltools.h>

#include <cstdio>

int main() {
  std::puts("consumer ok");
  return 0;
}
