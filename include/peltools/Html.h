// HTML report pages and tables built in memory.
//
// Hosts append pieces in order and take the finished text; nothing here touches
// files. No text is escaped: every argument is copied into the page byte for
// byte, so callers pass ready HTML (a "<" in a cell stays a "<"); text that
// is to show as it is goes through HtmlEscape first. Texts are
// narrow; the page declares itself UTF-8, so callers normally pass UTF-8.
#pragma once

#include <peltools/Export.h>

#include <cstddef>
#include <string>

namespace peltools {

/// text with the five characters that mean something in HTML replaced by
/// their references, so that it shows as it is in a cell, a heading or an
/// attribute value in quotes: & => &amp;  < => &lt;  > => &gt;
/// " => &quot;  ' => &#39;. Every other byte is copied (UTF-8 stays UTF-8).
/// Null gives "".
///   HtmlEscape("a < b & \"c\"") => "a &lt; b &amp; &quot;c&quot;";
///   HtmlEscape("M\xc3\xbchle") => "M\xc3\xbchle".
PELTOOLS_API std::string HtmlEscape(const std::string& text);
PELTOOLS_API std::string HtmlEscape(const char* text);

/// An HTML page: head, headings, coloured text, rules, images.
///
///   Html page("Report");
///   page.Start(nullptr, nullptr, false);
///   page.H2("Results");
///   page.End(false);
///   page() => the start text, "<title>Report</title> </head>\n <body>\n"
///             "<h2>Results</h2>\n</body>\n</html>\n"
///
/// Headings and images are formatted into a piece of at most 8096 characters;
/// a longer piece throws std::length_error and leaves the page as it was.
class PELTOOLS_API Html {
 public:
  /// Longest formatted piece (heading, image tag) that is appended.
  static constexpr std::size_t kMaxPiece = 8096;

  /// An empty page with an empty title.
  Html();
  /// An empty page with the given title (null => empty title).
  explicit Html(const char* title);

  /// Discards the page and starts it anew: the head with its meta elements,
  /// "<title>...</title>" when the title is non-empty, head (null: nothing),
  /// " </head>\n <body", a space and body when body is non-null, ">\n".
  /// The flag is not used.
  ///   title "", Start("<style/>", "bgcolor=white", false) => ... "<style/> </head>\n"
  ///   " <body bgcolor=white>\n".
  void Start(const char* head, const char* body, bool unused);

  /// The same as H1.
  void Title(const char* text);
  /// "<p><font color='#400040'><b>text</b></font></p>\n"; null or "" => nothing.
  void H1(const char* text);
  /// "<h2>text</h2>\n"; null or "" => nothing.
  void H2(const char* text);
  /// "<h3>text</h3>\n"; null or "" => nothing.
  void H3(const char* text);
  /// " <hr>\n".
  void HR();
  /// "<img src=\"src\">" without a line end; the sizes are not written.
  /// Null src => nothing.   "a.gif" => <img src="a.gif">.
  void Image(const char* src, int width, int height);
  /// "<font color='#rrggbb'>text</font>" with the low 24 bits of colour as six
  /// lower-case hex digits.   ("x", 255) => <font color='#0000ff'>x</font>;
  /// ("x", 0x12abcdef) => <font color='#abcdef'>x</font>.  Null text => nothing.
  void Str(const char* text, int colour);
  void Str(const std::string& text, int colour);

  /// Appends the text unchanged (null => nothing).
  Html& operator+=(const char* text);
  Html& operator+=(const std::string& text);
  Html& operator+=(char c);

  /// "</div>" when closeDiv, then "</body>\n</html>\n".
  void End(bool closeDiv);

  /// The page text; valid until the page next changes.
  const char* operator()() const;

 private:
  void appendFormatted(const char* format, const char* text);

  std::string page_;
  std::string title_;
};

/// An HTML table to paste into a page with page += table.Str().
///
///   HtmlTab t("border=1");
///   t.Add(nullptr, "a", nullptr, "c");
///   t.Str() => "<TABLE border=1>\n<TR><TD>a</TD><TD>c</TD></TR>\n</TABLE>\n"
class PELTOOLS_API HtmlTab {
 public:
  /// "<TABLE>\n".
  HtmlTab();
  /// "<TABLE attributes>\n"; null or "" attributes => "<TABLE>\n".
  explicit HtmlTab(const char* attributes);

  /// One row: "<TR" (plus a space and rowAttributes when non-null and
  /// non-empty) ">", then "<TD>cell</TD>" for each non-null cell in order (an
  /// empty text gives an empty cell, a null one no cell), then "</TR>\n".
  ///   (nullptr, "a", "") => <TR><TD>a</TD><TD></TD></TR>
  ///   ("class=x", "1")   => <TR class=x><TD>1</TD></TR>
  void Add(const char* rowAttributes, const char* c1, const char* c2 = nullptr,
           const char* c3 = nullptr, const char* c4 = nullptr, const char* c5 = nullptr,
           const char* c6 = nullptr, const char* c7 = nullptr, const char* c8 = nullptr);
  /// Appends the text unchanged (null => nothing).
  void Add(const char* text);
  HtmlTab& operator+=(const char* text);

  /// Closes the table with "</TABLE>\n" the first time and returns its text;
  /// later calls return the same text. Valid until the table next changes.
  const char* Str();

 private:
  std::string table_;
  bool closed_ = false;
};

}  // namespace peltools
