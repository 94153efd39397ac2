#include <gtest/gtest.h>
#include <peltools/Html.h>

#include <chrono>
#include <iterator>
#include <stdexcept>
#include <string>

#include "support/Portable.h"
#include "support/Process.h"
#include "support/SourceDir.h"
#include "support/TestFiles.h"

namespace {

using peltools::Html;
using peltools::HtmlTab;

const std::string kStart =
    "<html> <head>  <meta http-equiv=\"expires\" content=\"0\">  <meta "
    "http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n";

TEST(Html, PageTextIsExact) {
  Html page("Report");
  page.Start(nullptr, nullptr, false);
  page.H2("Results");
  page.End(false);
  EXPECT_EQ(page(), kStart +
                        "<title>Report</title> </head>\n <body>\n<h2>Results</h2>\n"
                        "</body>\n</html>\n");
}

TEST(Html, StartTakesHeadAndBodyAndDiscardsThePage) {
  struct Case {
    const char* title;
    const char* head;
    const char* body;
    std::string expected;
  } cases[] = {
      {nullptr, nullptr, nullptr, kStart + " </head>\n <body>\n"},
      {"", nullptr, nullptr, kStart + " </head>\n <body>\n"},
      {"T", "<style>p{}</style>", "bgcolor=#ffffff",
       kStart + "<title>T</title><style>p{}</style> </head>\n <body bgcolor=#ffffff>\n"},
      {nullptr, "", "", kStart + " </head>\n <body >\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    Html page(c.title);
    page += "discarded";
    page.H1("discarded too");
    page.Start(c.head, c.body, true);
    EXPECT_EQ(page(), c.expected);
    page.Start(c.head, c.body, false);  // a second Start starts over again
    EXPECT_EQ(page(), c.expected);
  }
}

TEST(Html, PiecesAppendTheirExactTexts) {
  struct Case {
    const char* name;
    void (*build)(Html&);
    std::string expected;
  } cases[] = {
      {"H1", [](Html& p) { p.H1("Scan"); }, "<p><font color='#400040'><b>Scan</b></font></p>\n"},
      {"Title is H1", [](Html& p) { p.Title("Scan"); },
       "<p><font color='#400040'><b>Scan</b></font></p>\n"},
      {"H2", [](Html& p) { p.H2("a<b"); }, "<h2>a<b</h2>\n"},
      {"H3", [](Html& p) { p.H3("x"); }, "<h3>x</h3>\n"},
      {"empty and null headings",
       [](Html& p) {
         p.H1("");
         p.H1(nullptr);
         p.H2("");
         p.H2(nullptr);
         p.H3("");
         p.H3(nullptr);
         p.Title("");
       },
       ""},
      {"HR", [](Html& p) { p.HR(); }, " <hr>\n"},
      {"Image", [](Html& p) { p.Image("plots/a b.gif", 640, 480); }, "<img src=\"plots/a b.gif\">"},
      {"Image null", [](Html& p) { p.Image(nullptr, 1, 1); }, ""},
      {"Str", [](Html& p) { p.Str("ok", 0x00ff00); }, "<font color='#00ff00'>ok</font>"},
      {"Str blue", [](Html& p) { p.Str(std::string("b"), 255); }, "<font color='#0000ff'>b</font>"},
      {"Str high bits", [](Html& p) { p.Str("x", 0x7fABCDEF); }, "<font color='#abcdef'>x</font>"},
      {"Str negative", [](Html& p) { p.Str("x", -1); }, "<font color='#ffffff'>x</font>"},
      {"Str empty", [](Html& p) { p.Str("", 0); }, "<font color='#000000'></font>"},
      {"Str null", [](Html& p) { p.Str(nullptr, 0); }, ""},
      {"+= forms",
       [](Html& p) {
         p += "a";
         p += std::string("<b>");
         p += 'c';
       },
       "a<b>c"},
      {"+= null", [](Html& p) { p += static_cast<const char*>(nullptr); }, ""},
      {"End", [](Html& p) { p.End(false); }, "</body>\n</html>\n"},
      {"End div", [](Html& p) { p.End(true); }, "</div></body>\n</html>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Html page;
    c.build(page);
    EXPECT_EQ(page(), c.expected);
  }
}

TEST(Html, PieceOverTheWorkBufferThrowsAndKeepsThePage) {
  const std::string fixed = "<h2></h2>\n";
  const std::string fits(Html::kMaxPiece - fixed.size(), 'x');
  const std::string tooLong = fits + "x";

  Html page;
  page.H2(fits.c_str());  // exactly 8096 characters are appended whole
  EXPECT_EQ(std::string(page()), "<h2>" + fits + "</h2>\n");

  const std::string before = page();
  EXPECT_THROW(page.H2(tooLong.c_str()), std::length_error);
  EXPECT_THROW(page.H1(tooLong.c_str()), std::length_error);
  EXPECT_THROW(page.H3(std::string(9000, 'y').c_str()), std::length_error);
  EXPECT_THROW(page.Image(std::string(Html::kMaxPiece, 'z').c_str(), 0, 0), std::length_error);
  EXPECT_EQ(page(), before);

  // Plain appends and coloured runs have no such limit.
  page.Str(std::string(9000, 'q'), 0);
  page += std::string(9000, 'r');
  EXPECT_EQ(std::string(page()).size(), before.size() + 9000 * 2 + 29);
}

TEST(Html, CopiesAreIndependentValues) {
  Html a("T");
  a.Start(nullptr, nullptr, false);
  Html b(a);
  b.H3("only b");
  Html c;
  c = b;
  c.Start(nullptr, nullptr, false);  // keeps the copied title
  EXPECT_EQ(a(), kStart + "<title>T</title> </head>\n <body>\n");
  EXPECT_EQ(b(), kStart + "<title>T</title> </head>\n <body>\n<h3>only b</h3>\n");
  EXPECT_STREQ(c(), a());
}

TEST(HtmlTab, TableTextIsExact) {
  HtmlTab t("border=1");
  t.Add(nullptr, "a", nullptr, "c", nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(t.Str(), std::string("<TABLE border=1>\n<TR><TD>a</TD><TD>c</TD></TR>\n</TABLE>\n"));
}

TEST(HtmlTab, RowsAndCells) {
  struct Case {
    const char* name;
    void (*build)(HtmlTab&);
    std::string rows;
  } cases[] = {
      {"row attributes", [](HtmlTab& t) { t.Add("bgcolor=red", "1", "2"); },
       "<TR bgcolor=red><TD>1</TD><TD>2</TD></TR>\n"},
      {"empty row attributes and cell", [](HtmlTab& t) { t.Add("", ""); }, "<TR><TD></TD></TR>\n"},
      {"all null cells", [](HtmlTab& t) { t.Add(nullptr, nullptr); }, "<TR></TR>\n"},
      {"eight cells", [](HtmlTab& t) { t.Add(nullptr, "1", "2", "3", "4", "5", "6", "7", "8"); },
       "<TR><TD>1</TD><TD>2</TD><TD>3</TD><TD>4</TD><TD>5</TD><TD>6</TD><TD>7</TD><TD>8</TD></"
       "TR>\n"},
      {"last cell only",
       [](HtmlTab& t) {
         t.Add(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "z");
       },
       "<TR><TD>z</TD></TR>\n"},
      {"not escaped", [](HtmlTab& t) { t.Add(nullptr, "a<b & c"); }, "<TR><TD>a<b & c</TD></TR>\n"},
      {"raw text",
       [](HtmlTab& t) {
         t.Add("<CAPTION>x</CAPTION>\n");
         t.Add(static_cast<const char*>(nullptr));
         (t += "<!-- a -->") += nullptr;
       },
       "<CAPTION>x</CAPTION>\n<!-- a -->"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HtmlTab t;
    c.build(t);
    EXPECT_EQ(t.Str(), "<TABLE>\n" + c.rows + "</TABLE>\n");
  }
}

TEST(HtmlTab, AttributesOfTheTable) {
  EXPECT_EQ(HtmlTab().Str(), std::string("<TABLE>\n</TABLE>\n"));
  EXPECT_EQ(HtmlTab(nullptr).Str(), std::string("<TABLE>\n</TABLE>\n"));
  EXPECT_EQ(HtmlTab("").Str(), std::string("<TABLE>\n</TABLE>\n"));
  EXPECT_EQ(HtmlTab("width=100%").Str(), std::string("<TABLE width=100%>\n</TABLE>\n"));
}

TEST(HtmlTab, StrClosesOnceAndPastesIntoAPage) {
  HtmlTab t;
  t.Add(nullptr, "v");
  const std::string first = t.Str();
  EXPECT_EQ(t.Str(), first);  // no second "</TABLE>\n"
  HtmlTab copy(t);
  EXPECT_EQ(copy.Str(), first);  // the closed flag is copied too

  Html page;
  page += t.Str();
  EXPECT_STREQ(page(), "<TABLE>\n<TR><TD>v</TD></TR>\n</TABLE>\n");
}

}  // namespace

namespace {

TEST(HtmlEscape, ReplacesTheCharactersThatMeanSomething) {
  struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"", ""},
      {"plain 1.5 m", "plain 1.5 m"},
      {"a < b & \"c\"", "a &lt; b &amp; &quot;c&quot;"},
      {"5' 6''", "5&#39; 6&#39;&#39;"},
      {"<script>x</script>", "&lt;script&gt;x&lt;/script&gt;"},
      {"&amp;", "&amp;amp;"},  // escaped twice, shown once escaped
      {"M\xc3\xbchle \xf0\x9f\x93\x8d", "M\xc3\xbchle \xf0\x9f\x93\x8d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(peltools::HtmlEscape(c.text), c.expected);
    EXPECT_EQ(peltools::HtmlEscape(std::string(c.text)), c.expected);
  }
  EXPECT_EQ(peltools::HtmlEscape(static_cast<const char*>(nullptr)), "");
  EXPECT_EQ(peltools::HtmlEscape(std::string("a\0<", 3)), std::string("a\0&lt;", 6));
}

// Python's HTML parser shows the escaped texts as the host typed them, in an
// element and in a quoted attribute.
TEST(HtmlEscape, PythonsParserShowsTheTextAsTyped) {
  const std::string texts[] = {
      "a < b & \"c\" > 'd'",
      "<b>not bold</b> &amp; &#60;",
      "M\xc3\xbchle 5' 6''",
  };
  Html page("Report");
  page.Start(nullptr, nullptr, false);
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    const std::string id = "t" + std::to_string(i);
    page += "<p id=\"" + id + "\" title=\"" + peltools::HtmlEscape(texts[i]) + "\">" +
            peltools::HtmlEscape(texts[i]) + "</p>\n";
  }
  page.End(false);
  peltools::test::TempDir dir("peltools-html");
  const auto file = dir.file("page.html");
  peltools::test::WriteFile(file, page());
  const std::string path = peltools::test::linuxPath(file);
  ASSERT_FALSE(path.empty());
  peltools::test::Process reader;
  peltools::test::ProcessOptions options;
  options.out = peltools::test::Stream::Pipe();
  options.errToOut = true;
  const std::string script = peltools::test::SourceDir().string() + "/tests/report/html_text.py";
  ASSERT_TRUE(reader.Start("/usr/bin/python3", {script, path}, options)) << reader.Error();
  reader.Wait();
  reader.WaitForOutputEnd(std::chrono::seconds(60));
  std::string expected;
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    const std::string id = "t" + std::to_string(i);
    expected += id + "\t" + texts[i] + "\n" + id + "@title\t" + texts[i] + "\n";
  }
  EXPECT_EQ(peltools::test::asLfText(reader.Output()), expected);
}

}  // namespace
