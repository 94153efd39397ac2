// A Windows host of peltools.dll, built only from the development archive:
//   host.exe <folder> <ftp port> <ftp password>
// It makes a TinyXML document with TinyXML's own classes (which the DLL
// holds) and saves it through the library's wide-path SaveFile, draws
// TrueType text into a plot and checks its pixels, saves the plot, and
// downloads data.bin from the FTP server on 127.0.0.1:<port> (user peltools)
// into the folder. Prints one line per step; exits 1 at the first failure.
#include <peltools/peltools.h>
#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int fail(const char* what) {
  std::printf("host: %s\n", what);
  return 1;
}

std::wstring widen(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage: host.exe <folder> <ftp port> <ftp password>");
  const std::string folder = argv[1];

  // TinyXML: the document is built by the host, written by the library.
  TiXmlDocument doc;
  doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
  auto* survey = new TiXmlElement("survey");
  survey->SetAttribute("unit", "m");
  survey->SetDoubleAttribute("length", 12.5);
  survey->LinkEndChild(new TiXmlText("Stollen \xc3\xa4"));
  doc.LinkEndChild(survey);
  // A name beyond the code page: only the wide path reaches it.
  const std::wstring xmlPath = widen(folder) + L"\\survey-\u03b1\u00e4.xml";
  if (!SaveFile(doc, xmlPath.c_str())) return fail("SaveFile failed");
  TiXmlDocument back;
  if (!LoadFile(back, xmlPath.c_str())) return fail("LoadFile failed");
  const TiXmlElement* root = back.RootElement();
  QuickXML xml;
  const char* unit =
      root != nullptr ? xml.getAttribut(const_cast<TiXmlElement*>(root), "unit") : nullptr;
  if (unit == nullptr || std::strcmp(unit, "m") != 0 || root->GetText() == nullptr ||
      std::strcmp(root->GetText(), "Stollen \xc3\xa4") != 0)
    return fail("the saved document reads back wrong");
  std::printf("xml: document saved and read back\n");

  // TrueType text: black glyphs on white, counted inside and outside the
  // text's box.
  PlotTrueColor plot;
  plot.Def(0, 300, 80, 0);  // world units are pixels, y upward from the bottom
  if (!plot.Create(300, 80, 0, 0, 0xFFFFFF)) return fail("PlotTrueColor::Create failed");
  plot.String(20, 20, "Profile 12 m", 0x000000, 0, 28);  // base line at row 60
  int dark = 0;
  int stray = 0;
  for (int y = 1; y < 79; ++y) {
    for (int x = 1; x < 299; ++x) {
      const int rgb = plot.GetPixel(x, y) & 0xFFFFFF;
      const bool isDark =
          ((rgb >> 16) & 0xFF) < 128 && ((rgb >> 8) & 0xFF) < 128 && (rgb & 0xFF) < 128;
      if (!isDark) continue;
      if (x >= 15 && x < 280 && y >= 25 && y <= 70)
        ++dark;
      else
        ++stray;
    }
  }
  std::printf("plot: %d dark pixels in the text's box, %d outside\n", dark, stray);
  if (dark < 300 || stray != 0) return fail("the TrueType text was not drawn");
  std::wstring gifPath = widen(folder) + L"\\profile.gif";
  if (const std::string error = plot.Save(gifPath, 0); !error.empty()) return fail(error.c_str());
  Plot palette;
  if (!palette.Create(200, 50, 0xFFFFFF, false, 16)) return fail("Plot::Create failed");
  unsigned char text[] = "Deviations";
  if (palette.gdImageStringTTFGiant(10, 10, text, 18) != 0)
    return fail("gdImageStringTTFGiant failed");
  std::printf("plot: saved, palette text drawn\n");

  // FTP: a binary download over loopback.
  nsFTP::CFTPClient client;
  const nsFTP::CLogonInfo logon("127.0.0.1", static_cast<unsigned short>(std::atoi(argv[2])),
                                "peltools", argv[3]);
  if (!client.Login(logon)) return fail("FTP login failed");
  nsFTP::CReply reply;
  const std::string local = folder + "\\data.bin";
  if (!client.DownloadFile("data.bin", local, reply, false,
                           nsFTP::CRepresentation(nsFTP::CType::Image()), true))
    return fail("FTP download failed");
  client.Logout();
  std::printf("ftp: data.bin downloaded\n");
  return 0;
}
