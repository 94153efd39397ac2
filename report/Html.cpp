// Html and HtmlTab: report pages and tables built as text in memory.
#include <peltools/Html.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

namespace peltools {
namespace {

bool isEmpty(const char* text) {
  return text == nullptr || *text == '\0';
}

}  // namespace

// Definitions of the class's constants in the library's binary: a host that
// binds one to a reference (std::min, a test's EXPECT_EQ) needs one there,
// since a DLL's host cannot make its own copy of an imported constant.
constexpr std::size_t Html::kMaxPiece;

std::string HtmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string HtmlEscape(const char* text) {
  return text == nullptr ? std::string() : HtmlEscape(std::string(text));
}

Html::Html() = default;

Html::Html(const char* title) : title_(title == nullptr ? "" : title) {}

void Html::Start(const char* head, const char* body, bool /*unused*/) {
  page_ =
      "<html> <head>  <meta http-equiv=\"expires\" content=\"0\">  <meta "
      "http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n";
  if (!title_.empty()) {
    page_ += "<title>";
    page_ += title_;
    page_ += "</title>";
  }
  if (head != nullptr) page_ += head;
  page_ += " </head>\n <body";
  if (body != nullptr) {
    page_ += ' ';
    page_ += body;
  }
  page_ += ">\n";
}

// Headings and images are built as one piece and appended whole. A piece
// longer than the work buffer the page format allows is refused before the
// page is touched, so a failed call leaves the page exactly as it was.
void Html::appendFormatted(const char* format, const char* text) {
  const std::string_view fmt(format);
  const std::size_t at = fmt.find("%s");
  const std::string_view before = fmt.substr(0, at);
  const std::string_view after = fmt.substr(at + 2);
  const std::size_t textLength = std::strlen(text);
  if (before.size() + textLength + after.size() > kMaxPiece) {
    throw std::length_error("peltools::Html: formatted piece longer than 8096 characters");
  }
  page_.reserve(page_.size() + before.size() + textLength + after.size());
  page_.append(before).append(text, textLength).append(after);
}

void Html::Title(const char* text) {
  H1(text);
}

void Html::H1(const char* text) {
  if (isEmpty(text)) return;
  appendFormatted("<p><font color='#400040'><b>%s</b></font></p>\n", text);
}

void Html::H2(const char* text) {
  if (isEmpty(text)) return;
  appendFormatted("<h2>%s</h2>\n", text);
}

void Html::H3(const char* text) {
  if (isEmpty(text)) return;
  appendFormatted("<h3>%s</h3>\n", text);
}

void Html::HR() {
  page_ += " <hr>\n";
}

void Html::Image(const char* src, int /*width*/, int /*height*/) {
  if (src == nullptr) return;
  appendFormatted("<img src=\"%s\">", src);
}

void Html::Str(const char* text, int colour) {
  if (text == nullptr) return;
  Str(std::string(text), colour);
}

void Html::Str(const std::string& text, int colour) {
  char open[32];
  std::snprintf(open, sizeof open, "<font color='#%06x'>",
                static_cast<unsigned>(colour) & 0xFFFFFFu);
  page_ += open;
  page_ += text;
  page_ += "</font>";
}

Html& Html::operator+=(const char* text) {
  if (text != nullptr) page_ += text;
  return *this;
}

Html& Html::operator+=(const std::string& text) {
  page_ += text;
  return *this;
}

Html& Html::operator+=(char c) {
  page_ += c;
  return *this;
}

void Html::End(bool closeDiv) {
  if (closeDiv) page_ += "</div>";
  page_ += "</body>\n</html>\n";
}

const char* Html::operator()() const {
  return page_.c_str();
}

HtmlTab::HtmlTab() : table_("<TABLE>\n") {}

HtmlTab::HtmlTab(const char* attributes) : table_("<TABLE") {
  if (!isEmpty(attributes)) {
    table_ += ' ';
    table_ += attributes;
  }
  table_ += ">\n";
}

void HtmlTab::Add(const char* rowAttributes, const char* c1, const char* c2, const char* c3,
                  const char* c4, const char* c5, const char* c6, const char* c7, const char* c8) {
  table_ += "<TR";
  if (!isEmpty(rowAttributes)) {
    table_ += ' ';
    table_ += rowAttributes;
  }
  table_ += '>';
  for (const char* cell : {c1, c2, c3, c4, c5, c6, c7, c8}) {
    if (cell == nullptr) continue;  // a null cell is left out, an empty one is kept
    table_ += "<TD>";
    table_ += cell;
    table_ += "</TD>";
  }
  table_ += "</TR>\n";
}

void HtmlTab::Add(const char* text) {
  if (text != nullptr) table_ += text;
}

HtmlTab& HtmlTab::operator+=(const char* text) {
  Add(text);
  return *this;
}

const char* HtmlTab::Str() {
  if (!closed_) {
    table_ += "</TABLE>\n";
    closed_ = true;
  }
  return table_.c_str();
}

}  // namespace peltools
