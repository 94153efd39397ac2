// What other XML readers make of the files written through QuickXML: Python's
// parser (expat) and libxml2's xmllint read the characters beyond the basic
// plane that the library wrote, attributes and texts alike.
#include <gtest/gtest.h>
#include <peltools/QuickXML.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "report/TestFiles.h"
#include "support/Process.h"
#include "support/SourceDir.h"

namespace {

using reporttest::TempDir;

struct ReaderRun {
  int status = -1;
  std::string output;
};

// Runs a Linux reader on the file (under wine, on its Linux path). Under wine
// the exit status of a Linux child is not its own, so tests look at the output.
ReaderRun runReader(const std::string& program, std::vector<std::string> args) {
  ReaderRun run;
  peltools::test::Process reader;
  peltools::test::ProcessOptions options;
  options.out = peltools::test::Stream::Pipe();
  options.errToOut = true;
  if (!reader.Start(program, args, options)) {
    ADD_FAILURE() << reader.Error();
    return run;
  }
  run.status = reader.Wait();
  reader.WaitForOutputEnd(std::chrono::seconds(60));
  run.output = peltools::test::asLfText(reader.Output());
  return run;
}

// The code points of UTF-16 text as the Python script prints them.
std::string codePoints(const std::wstring& text) {
  std::string out;
  char buf[16];
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<std::uint32_t>(text[i]) & 0xFFFF;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) +
          ((static_cast<std::uint32_t>(text[++i]) & 0xFFFF) - 0xDC00);
    }
    std::snprintf(buf, sizeof buf, "%s%X", out.empty() ? "" : " ", static_cast<unsigned>(c));
    out += buf;
  }
  return out;
}

// U+20BB7 (a CJK character beyond the basic plane), U+1F4CD and U+10FFFF,
// given as the UTF-16 pairs a host holds on every platform.
const std::wstring kName = std::wstring{0xD842, 0xDFB7} + L" field";
const std::wstring kPin =
    std::wstring{0xD83D, 0xDCCD} + L" M\u00fchle " + std::wstring{0xDBFF, 0xDFFF};
const std::wstring kText = L"Gr\u00f6\u00dfe " + std::wstring{0xD83D, 0xDE00} + L" \u20ac";

class QuickXMLReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_.file("survey.xml");
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    auto* survey = new TiXmlElement("survey");
    doc.LinkEndChild(survey);
    QuickXML::setAttributeUTF8(survey, "name", kName.c_str());
    QuickXML::setAttributeUTF8(survey, L"pin", kPin.c_str());
    auto* note = new TiXmlElement("note");
    survey->LinkEndChild(note);
    note->LinkEndChild(QuickXML::setXMLTextUTF8(kText.c_str()));
    ASSERT_TRUE(SaveFile(doc, file_.wide.c_str()));
    linux_ = peltools::test::linuxPath(peltools::test::utf8Path(file_.os));
    ASSERT_FALSE(linux_.empty()) << "no Linux path for " << file_.os;
  }

  TempDir dir_{"peltools-xml-readers"};
  reporttest::TestPath file_;
  std::string linux_;
};

TEST_F(QuickXMLReaders, PythonReadsTheSameCharacters) {
  const std::string script = peltools::test::SourceDir().string() + "/tests/report/xml_texts.py";
  const ReaderRun run = runReader("/usr/bin/python3", {script, linux_});
  EXPECT_EQ(run.output, "@survey/name\t" + codePoints(kName) + "\n" +    //
                            "@survey/pin\t" + codePoints(kPin) + "\n" +  //
                            "note\t" + codePoints(kText) + "\n");
  if (!peltools::test::Process::UnderWine()) {
    EXPECT_EQ(run.status, 0) << run.output;
  }
}

TEST_F(QuickXMLReaders, Libxml2ReadsTheSameCharacters) {
  const ReaderRun check = runReader("/usr/bin/xmllint", {"--noout", linux_});
  EXPECT_EQ(check.output, "");  // its complaints, such as "Char 0xD842 out of allowed range"
  if (!peltools::test::Process::UnderWine()) {
    EXPECT_EQ(check.status, 0);
  }
  struct {
    const char* xpath;
    std::string utf8;
  } cases[] = {
      {"string(/survey/@name)", "\xf0\xa0\xae\xb7 field"},
      {"string(/survey/@pin)", "\xf0\x9f\x93\x8d M\xc3\xbchle \xf4\x8f\xbf\xbf"},
      {"string(/survey/note)",
       "Gr\xc3\xb6\xc3\x9f"
       "e \xf0\x9f\x98\x80 \xe2\x82\xac"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xpath);
    const ReaderRun run = runReader("/usr/bin/xmllint", {"--xpath", c.xpath, linux_});
    EXPECT_EQ(run.output, c.utf8 + "\n");
  }
}

TEST_F(QuickXMLReaders, TheLibraryReadsItsFileBack) {
  TiXmlDocument doc;
  ASSERT_TRUE(LoadFile(doc, file_.wide.c_str()));
  TiXmlElement* survey = doc.RootElement();
  ASSERT_NE(survey, nullptr);
  QuickXML q;
  EXPECT_EQ(std::wstring(q.getAttributW(survey, "name")), kName);
  EXPECT_EQ(std::wstring(q.getAttributW(survey, "pin")), kPin);
  EXPECT_EQ(std::wstring(q.getTextW(survey->FirstChildElement("note"))), kText);
}

}  // namespace
