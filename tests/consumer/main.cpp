// A host program built against an installed peltools: it uses TinyXML's
// classes, which come with peltools' interface, and a peltools class.
#include <peltools/peltools.h>

#include <cstdio>
#include <cstring>

int main() {
  TiXmlDocument doc;
  doc.Parse("<survey unit=\"m\"/>");
  TiXmlElement* root = doc.RootElement();
  QuickXML xml;
  const char* unit = root != nullptr ? xml.getAttribut(root, "unit") : nullptr;
  if (unit == nullptr || std::strcmp(unit, "m") != 0) {
    std::puts("consumer: the attribute was not read");
    return 1;
  }
  std::puts("consumer ok");
  return 0;
}
