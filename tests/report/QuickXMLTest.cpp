/*
 * Exercises the QuickXML helpers over TinyXML documents: getters that turn the document's UTF-8
 * into wide or code-page text, static setters that store UTF-8, and LoadFile and SaveFile with
 * wide paths. The in-memory tests read a document parsed from kScan or build small elements by
 * hand, while the XmlFiles tests go through a temporary folder. A getter returns a pointer into
 * its QuickXML object, and the next call may replace what it points to, so results are compared at
 * once or copied. Narrow results depend on the C locale, so those tests switch it first and pass
 * over locales that cannot be set.
 */
#include <gtest/gtest.h>
#include <peltools/QuickXML.h>

#include <memory>
#include <string>

#include "report/TestFiles.h"
#include "support/Portable.h"

namespace {

using reporttest::exists;
using reporttest::LocaleGuard;
using reporttest::readFile;
using reporttest::TempDir;
using reporttest::TestPath;
using reporttest::writeFile;

// Parses UTF-8 text into a document the test owns.
std::unique_ptr<TiXmlDocument> parse(const char* xml) {
  // The text carries no XML declaration that names an encoding, so UTF-8 is passed explicitly. A
  // parse error is a non-fatal EXPECT because Google Test's ASSERT macros cannot be used in a
  // function that returns a value.
  auto doc = std::make_unique<TiXmlDocument>();
  doc->Parse(xml, nullptr, TIXML_ENCODING_UTF8);
  EXPECT_FALSE(doc->Error()) << doc->ErrorDesc();
  return doc;
}

// Attributes and texts with two- and three-byte UTF-8, an element without
// text and one whose first child is not a text.
const char* const kScan =
    "<scan name=\"m\xc3\xa4ssung\" empty=\"\" euro=\"\xe2\x82\xac\">"
    "<t>Gr\xc3\xb6\xc3\x9f"
    "e</t><n/><mixed><b/>x</mixed></scan>";

// Each row runs one wide getter on the scan element or its t child. The bytes e2 82 ac, for
// example, must come back as the single unit U+20AC. Absent, empty and null input must all give an
// empty string.
TEST(QuickXML, WideGetsDecodeUtf8) {
  auto doc = parse(kScan);
  TiXmlElement* scan = doc->RootElement();
  TiXmlElement* t = scan->FirstChildElement("t");
  struct Case {
    const char* name;
    // Lambdas without captures convert to this plain function pointer. The arguments are the
    // reader, the scan element and the t element, and each row uses the ones it needs.
    const wchar_t* (*get)(QuickXML&, TiXmlElement*, TiXmlElement*);
    std::wstring expected;
  } cases[] = {
      {"attribute",
       [](QuickXML& q, TiXmlElement* s, TiXmlElement*) { return q.getAttributW(s, "name"); },
       L"m\u00e4ssung"},
      {"3-byte attribute",
       [](QuickXML& q, TiXmlElement* s, TiXmlElement*) { return q.getAttributW(s, "euro"); },
       L"\u20ac"},
      {"empty attribute",
       [](QuickXML& q, TiXmlElement* s, TiXmlElement*) { return q.getAttributW(s, "empty"); }, L""},
      {"missing attribute",
       [](QuickXML& q, TiXmlElement* s, TiXmlElement*) { return q.getAttributW(s, "x"); }, L""},
      {"null name",
       [](QuickXML& q, TiXmlElement* s, TiXmlElement*) { return q.getAttributW(s, nullptr); }, L""},
      {"null element",
       [](QuickXML& q, TiXmlElement*, TiXmlElement*) { return q.getAttributW(nullptr, "name"); },
       L""},
      {"text", [](QuickXML& q, TiXmlElement*, TiXmlElement* e) { return q.getTextW(e); },
       L"Gr\u00f6\u00dfe"},
      {"no text",
       [](QuickXML& q, TiXmlElement* s, TiXmlElement*) {
         // The n element has no child at all, and the result must still be a readable empty
         // string.
         return q.getTextW(s->FirstChildElement("n"));
       },
       L""},
      {"text not first",
       [](QuickXML& q, TiXmlElement* s, TiXmlElement*) {
         // TinyXML's GetText looks only at the first child. Here that is the b element, so the "x"
         // after it is not returned.
         return q.getTextW(s->FirstChildElement("mixed"));
       },
       L""},
      {"null text element",
       [](QuickXML& q, TiXmlElement*, TiXmlElement*) { return q.getTextW(nullptr); }, L""},
      {"element value", [](QuickXML& q, TiXmlElement* s, TiXmlElement*) { return q.getValueW(s); },
       L"scan"},
      {"text node value",
       [](QuickXML& q, TiXmlElement*, TiXmlElement* e) { return q.getValueW(e->FirstChild()); },
       L"Gr\u00f6\u00dfe"},
      {"null node",
       [](QuickXML& q, TiXmlElement*, TiXmlElement*) {
         // The cast gives null a static type, so that the call is tried with a null node here and
         // with a null element further down.
         return q.getValueW(static_cast<TiXmlNode*>(nullptr));
       },
       L""},
      {"null element value",
       [](QuickXML& q, TiXmlElement*, TiXmlElement*) {
         return q.getValueW(static_cast<TiXmlElement*>(nullptr));
       },
       L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuickXML q;
    q.getAttributW(scan, "name");  // an earlier result is replaced, never extended
    // Building a std::wstring compares the characters rather than the addresses. It also needs a
    // non-null pointer, so a getter that returned null would break the test instead of matching
    // L"".
    EXPECT_EQ(std::wstring(c.get(q, scan, t)), c.expected);
  }
}

// The narrow getters convert from UTF-8 to the code page in force, so one document gives different
// bytes per locale. U+00E4 is stored as c3 a4 and comes out as the single byte e4 in ISO-8859-1 or
// code page 1252.
TEST(QuickXML, NarrowGetsGiveCodePageText) {
  auto doc = parse(kScan);
  TiXmlElement* scan = doc->RootElement();
  TiXmlElement* t = scan->FirstChildElement("t");
  struct Case {
    const char* locale;
    std::string attribute, text;
  };
#if defined(_WIN32)
  // Windows takes the ANSI code page whatever the C locale says.
  if (peltools::test::ansiCodePage() != 1252) GTEST_SKIP() << "the test knows code page 1252 only";
  const Case cases[] = {{"C", "m\xe4ssung",
                         "Gr\xf6\xdf"
                         "e"}};
#else
  const Case cases[] = {
      {"C", "m?ssung", "Gr??e"},
      {"C.UTF-8", "m\xc3\xa4ssung",
       "Gr\xc3\xb6\xc3\x9f"
       "e"},
      {"de_DE.ISO-8859-1", "m\xe4ssung",
       "Gr\xf6\xdf"
       "e"},
  };
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    // The switch has to come before the getters, because the conversion follows the locale set at
    // the time of the call. A locale that cannot be set skips its row only.
    LocaleGuard locale(c.locale);
    if (!locale.ok()) continue;
    QuickXML q;
    EXPECT_EQ(std::string(q.getAttribut(scan, "name")), c.attribute);
    EXPECT_EQ(std::string(q.getText(t)), c.text);
    EXPECT_EQ(std::string(q.getValue(t->FirstChild())), c.text);
    EXPECT_EQ(std::string(q.getValue(scan)), "scan");
    EXPECT_STREQ(q.getAttribut(nullptr, "name"), "");
    EXPECT_STREQ(q.getText(scan->FirstChildElement("n")), "");
    EXPECT_STREQ(q.getValue(static_cast<TiXmlNode*>(nullptr)), "");
  }
}

// A copy needs its own result buffer. If b or c shared the one in a, their later calls would
// overwrite the text behind fromA with "scan" or the t text. The pointer stays valid here because
// a itself is not called again.
TEST(QuickXML, CopiesHoldTheirOwnResults) {
  auto doc = parse(kScan);
  QuickXML a;
  const wchar_t* fromA = a.getAttributW(doc->RootElement(), "name");
  QuickXML b(a);
  QuickXML c;
  c = a;
  EXPECT_STREQ(b.getValueW(doc->RootElement()), L"scan");
  EXPECT_STREQ(c.getTextW(doc->RootElement()->FirstChildElement("t")), L"Gr\u00f6\u00dfe");
  EXPECT_STREQ(fromA, L"m\u00e4ssung");  // a's result is untouched by its copies
}

TEST(QuickXML, SetAttributeWritesUtf8) {
  struct Case {
    const char* name;
    void (*set)(TiXmlElement*);
    const char* attribute;
    std::string expected;  // bytes in the document
  } cases[] = {
      {"wide value", [](TiXmlElement* e) { QuickXML::setAttributeUTF8(e, "v", L"\u00e4\u20ac"); },
       "v", "\xc3\xa4\xe2\x82\xac"},
      {"narrow value", [](TiXmlElement* e) { QuickXML::setAttributeUTF8(e, "v", "\xe4\xc3\xa4"); },
       "v", "\xe4\xc3\xa4"},
      {"wide name", [](TiXmlElement* e) { QuickXML::setAttributeUTF8(e, L"gr\u00f6\u00dfe", "1"); },
       "gr\xc3\xb6\xc3\x9f"
       "e",
       "1"},
      {"both wide", [](TiXmlElement* e) { QuickXML::setAttributeUTF8(e, L"\u00e4", L"\u00f6"); },
       "\xc3\xa4", "\xc3\xb6"},
      {"replaces",
       [](TiXmlElement* e) {
         // The narrow and the wide overload must address the same attribute, so the second call
         // overwrites "old" and does not add another "v".
         QuickXML::setAttributeUTF8(e, "v", "old");
         QuickXML::setAttributeUTF8(e, "v", L"new");
       },
       "v", "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiXmlElement e("e");
    c.set(&e);
    // This check is fatal because the next line builds a std::string from the pointer, which must
    // not be null.
    ASSERT_NE(e.Attribute(c.attribute), nullptr);
    EXPECT_EQ(std::string(e.Attribute(c.attribute)), c.expected);
  }
}

// A null element, name or value makes the call do nothing. The casts pick the narrow or wide
// overload, and the final check shows that not even an attribute with an empty value was added.
TEST(QuickXML, SetAttributeIgnoresNulls) {
  TiXmlElement e("e");
  QuickXML::setAttributeUTF8(&e, static_cast<const char*>(nullptr), "v");
  QuickXML::setAttributeUTF8(&e, static_cast<const wchar_t*>(nullptr), L"v");
  QuickXML::setAttributeUTF8(&e, "a", static_cast<const char*>(nullptr));
  QuickXML::setAttributeUTF8(&e, L"a", static_cast<const wchar_t*>(nullptr));
  QuickXML::setAttributeUTF8(nullptr, "a", "v");
  QuickXML::setAttributeUTF8(nullptr, L"a", L"v");
  EXPECT_EQ(e.FirstAttribute(), nullptr);
}

// The stored bytes and the wide text read back must be the same under every locale tried, unlike
// the results of the narrow getters.
TEST(QuickXML, TextNodesHoldUtf8AndReadBack) {
  struct Case {
    const char* locale;
  } cases[] = {{"C"}, {"C.UTF-8"}, {"de_DE.ISO-8859-1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    LocaleGuard locale(c.locale);
    if (!locale.ok()) continue;
    TiXmlElement narrow("n");
    // LinkEndChild takes ownership of the node, so the new text is freed together with its
    // element.
    narrow.LinkEndChild(
        QuickXML::setXMLTextUTF8("Gr\xc3\xb6\xc3\x9f"
                                 "e"));
    TiXmlElement wide("w");
    wide.LinkEndChild(QuickXML::setXMLTextUTF8(L"Gr\u00f6\u00dfe \u20ac"));
    EXPECT_EQ(std::string(narrow.GetText()),
              "Gr\xc3\xb6\xc3\x9f"
              "e");
    EXPECT_EQ(std::string(wide.GetText()),
              "Gr\xc3\xb6\xc3\x9f"
              "e \xe2\x82\xac");
    QuickXML q;
    EXPECT_STREQ(q.getTextW(&narrow), L"Gr\u00f6\u00dfe");
    EXPECT_STREQ(q.getTextW(&wide), L"Gr\u00f6\u00dfe \u20ac");
  }
  // Null text gives an empty node, not a null pointer. Nothing links this node into a parent, so
  // the test has to own it.
  std::unique_ptr<TiXmlText> none(QuickXML::setXMLTextUTF8(static_cast<const char*>(nullptr)));
  EXPECT_STREQ(none->Value(), "");
  std::unique_ptr<TiXmlText> noneW(QuickXML::setXMLTextUTF8(static_cast<const wchar_t*>(nullptr)));
  EXPECT_STREQ(noneW->Value(), "");
}

class XmlFiles : public ::testing::Test {
 protected:
  // Google Test builds a new fixture object for each test, so every test gets its own folder and
  // file names cannot clash.
  TempDir dir_{"peltools-xml"};
};

TEST_F(XmlFiles, RoundTripThroughWidePaths) {
  const TestPath p = dir_.file(
      "pr\xc3\xbc"
      "fung \xe2\x82\xac.xml",
      L"pr\u00fcfung \u20ac.xml");
  {
    // The document lives in an inner scope and is gone before the file is read back, so the later
    // checks see only what reached the disk. Its nodes are created with new because LinkEndChild
    // takes them over.
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    auto* root = new TiXmlElement("profil");
    // The "&" here and the "<" and ">" below are passed unescaped. Saving writes them as entities
    // and loading turns them back, so callers must not escape text themselves.
    QuickXML::setAttributeUTF8(root, "marke", L"M\u00fcller & S\u00f6hne");
    auto* text = new TiXmlElement("text");
    text->LinkEndChild(QuickXML::setXMLTextUTF8(L"\u00c4nderung <1>"));
    root->LinkEndChild(text);
    doc.LinkEndChild(root);
    ASSERT_TRUE(SaveFile(doc, p.wide.c_str()));
  }
  EXPECT_EQ(readFile(p),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
            "<profil marke=\"M\xc3\xbcller &amp; S\xc3\xb6hne\">\n"
            "    <text>\xc3\x84nderung &lt;1&gt;</text>\n"
            "</profil>\n");

  TiXmlDocument doc;
  ASSERT_TRUE(LoadFile(doc, p.wide.c_str()));
  QuickXML q;
  EXPECT_STREQ(q.getAttributW(doc.RootElement(), "marke"), L"M\u00fcller & S\u00f6hne");
  EXPECT_STREQ(q.getTextW(doc.RootElement()->FirstChildElement("text")), L"\u00c4nderung <1>");
  EXPECT_STREQ(q.getValueW(doc.RootElement()), L"profil");
  // The document's value is its file name as code-page text ("?" for what
  // the C locale cannot represent).
#if defined(_WIN32)
  // Windows' code page 1252 has both characters.
  if (peltools::test::ansiCodePage() == 1252) {
    EXPECT_EQ(std::string(doc.Value()), dir_.path().os +
                                            "/pr\xfc"
                                            "fung \x80.xml");
  }
#else
  // Under the C locale the two non-ASCII characters in the name become one "?" each, although
  // together they take five bytes in UTF-8.
  EXPECT_EQ(std::string(doc.Value()), dir_.path().os + "/pr?fung ?.xml");
#endif
  {
    LocaleGuard utf8("C.UTF-8");
    if (utf8.ok()) {
      // A new document is loaded under the UTF-8 locale, where the whole name can be represented
      // and must equal the UTF-8 path.
      TiXmlDocument again;
      ASSERT_TRUE(LoadFile(again, p.wide.c_str()));
      EXPECT_EQ(std::string(again.Value()), p.os);
    }
  }
}

TEST_F(XmlFiles, LoadReportsFilesItCannotOpen) {
  struct Case {
    const char* name;
    std::wstring path;
    // A std::wstring cannot hold a null pointer, so this flag asks for one in place of the path.
    bool nullPath;
  } cases[] = {
      {"missing", dir_.file("fehlt \xc3\xa4.xml", L"fehlt \u00e4.xml").wide, false},
      {"missing folder", dir_.file("no/such.xml").wide, false},
      {"null", L"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiXmlDocument doc;
    // The document starts with valid content and no error, so the error state checked below must
    // come from the failed load.
    doc.Parse("<old/>");
    EXPECT_FALSE(LoadFile(doc, c.nullPath ? nullptr : c.path.c_str()));
    EXPECT_TRUE(doc.Error());
    EXPECT_EQ(doc.ErrorId(), 2);
    EXPECT_STREQ(doc.ErrorDesc(), "Failed to open file");
  }
}

TEST_F(XmlFiles, LoadPassesTheEncodingAndParseErrors) {
  const TestPath p = dir_.file("enc.xml");
  // The file is pure ASCII, so only the encoding argument decides whether the character reference
  // becomes the two bytes c3 a4 or the single byte e4.
  writeFile(p, "<a v=\"&#xE4;\"/>");
  struct Case {
    TiXmlEncoding encoding;
    std::string value;
  } cases[] = {
      {TIXML_ENCODING_UTF8, "\xc3\xa4"},  // character references become UTF-8
      {TIXML_ENCODING_LEGACY, "\xe4"},    // or single bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TiXmlDocument doc;
    ASSERT_TRUE(LoadFile(doc, p.wide.c_str(), c.encoding));
    EXPECT_EQ(std::string(doc.RootElement()->Attribute("v")), c.value);
  }

  const TestPath bad = dir_.file("bad.xml");
  // The closing tag does not match the open b element. The load must fail with an id other than 2,
  // which the previous test ties to a file that cannot be opened.
  writeFile(bad, "<a><b></a>");
  TiXmlDocument doc;
  EXPECT_FALSE(LoadFile(doc, bad.wide.c_str()));
  EXPECT_TRUE(doc.Error());
  EXPECT_NE(doc.ErrorId(), 2);
}

TEST_F(XmlFiles, SaveReportsFilesItCouldNotWrite) {
  TiXmlDocument doc;
  doc.LinkEndChild(new TiXmlElement("x"));
  // The three targets are a file in a folder that does not exist, a path that is itself a folder,
  // and null.
  EXPECT_FALSE(SaveFile(doc, dir_.file("no/such.xml").wide.c_str()));
  EXPECT_FALSE(SaveFile(doc, dir_.path().wide.c_str()));
  EXPECT_FALSE(SaveFile(doc, nullptr));
  // On Linux this device accepts the open and refuses the data. Buffered output may report that
  // only on flush or close, so checking the open alone would not be enough.
  if (exists({"/dev/full", L"/dev/full"})) {
    EXPECT_FALSE(SaveFile(doc, L"/dev/full"));  // opens, but the text never lands
  }
  const TestPath p = dir_.file("replaced.xml");
  // The old content is far longer than the six bytes written over it, so a file that was not
  // truncated would still end in "z" characters.
  writeFile(p, std::string(500, 'z'));
  EXPECT_TRUE(SaveFile(doc, p.wide.c_str()));
  EXPECT_EQ(readFile(p), "<x />\n");
}

}  // namespace
