// The ~/.netrc reader of peltool ftp: entries, defaults, quoting and macros.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tools/Args.h"
#include "tools/FtpUrl.h"

namespace {

TEST(NetrcTest, FindsTheEntryOfTheHostAndUser) {
  struct {
    const char* name;
    std::string netrc;
    std::string host;
    std::string user;
    std::optional<std::string> login;  // nothing: no entry
    std::optional<std::string> password;
  } cases[] = {
      {"one line", "machine h login bob password pw", "h", "bob", "bob", "pw"},
      {"over lines", "machine h\n  login bob\n  password pw\n", "h", "bob", "bob", "pw"},
      {"no user asked: the entry's login", "machine h login bob password pw", "h", "", "bob", "pw"},
      {"other host", "machine other login bob password pw", "h", "bob", std::nullopt, std::nullopt},
      {"other login is skipped", "machine h login ann password a\nmachine h login bob password b",
       "h", "bob", "bob", "b"},
      {"an entry without login fits any user", "machine h password pw", "h", "bob", "", "pw"},
      {"default as fallback", "machine x login a password 1\ndefault login bob password 2", "h", "",
       "bob", "2"},
      {"machine before default", "default login d password 1\nmachine h login bob password 2", "h",
       "", "bob", "2"},
      {"quoted password with space", "machine h login bob password \"two words\"", "h", "", "bob",
       "two words"},
      {"quote and backslash inside", R"(machine h login bob password "a\"b\\c")", "h", "", "bob",
       R"(a"b\c)"},
      {"account is skipped with its value", "machine h login bob account acct password pw", "h", "",
       "bob", "pw"},
      {"macdef body is skipped",
       "machine h login bob\nmacdef init\nmachine evil login x password y\npassword z\n\n"
       "password pw\n",
       "h", "", "bob", "pw"},
      {"macdef at the end", "machine h login bob password pw\nmacdef init\ncd /pub\n", "h", "",
       "bob", "pw"},
      {"login without password", "machine h login bob", "h", "", "bob", std::nullopt},
      {"empty file", "", "h", "", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto entry = peltool::netrcEntry(c.netrc, c.host, c.user);
    ASSERT_EQ(entry.has_value(), c.login.has_value());
    if (!entry) continue;
    EXPECT_EQ(entry->login, *c.login);
    EXPECT_EQ(entry->password, c.password);
  }
}

TEST(FtpUrlTest, PathsAreRelativeUnlessTheyStartWithAnEscapedSlash) {
  struct {
    std::string url;
    std::string path;
  } cases[] = {
      {"ftp://h/a/b.txt", "a/b.txt"},
      {"ftp://h/%2Fetc/x", "/etc/x"},
      {"ftp://h/%2fetc/x", "/etc/x"},
      {"ftp://h/with%20space/f", "with space/f"},
      {"ftp://h", ""},
      {"ftp://h/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(peltool::parseFtpUrl(c.url).path, c.path);
  }
}

// A URL in a message shows its password as "***", also when the URL is not
// well formed.
TEST(FtpUrlTest, ShownUrlHidesThePassword) {
  struct {
    std::string url;
    std::string shown;
  } cases[] = {
      {"ftp://bob:s3cret@host/a", "ftp://bob:***@host/a"},
      {"ftps://bob:s3cret@host:990/", "ftps://bob:***@host:990/"},
      {"ftp://bob:p@ss@host/x", "ftp://bob:***@host/x"},
      {"ftp://bob:a/b@host/x", "ftp://bob:***@host/x"},
      {"ftp://bob:s3cret@host", "ftp://bob:***@host"},
      {"ftp://bob:@host/a", "ftp://bob:***@host/a"},
      {"bob:s3cret@host/a", "bob:***@host/a"},
      {"ftp://bob@host:21/a", "ftp://bob@host:21/a"},
      {"ftp://host:21/a", "ftp://host:21/a"},
      {"ftp://host/a@b:c", "ftp://host/a@b:c"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(peltool::shownUrl(c.url), c.shown);
  }
  // The messages of the parser itself.
  for (const std::string url :
       {"ftp://bob:s3cret@host:99999/a", "ftp://bob:s3cret@host/%zz", "ftp://bob:s3cret@/a",
        "ftp://bob:s3cret@bad!host/a", "http://bob:s3cret@host/a", "ftp://:s3cret@host/a"}) {
    SCOPED_TRACE(url);
    try {
      (void)peltool::parseFtpUrl(url);
      ADD_FAILURE() << "parsed";
    } catch (const peltool::Failure& f) {
      EXPECT_EQ(f.message.find("s3cret"), std::string::npos) << f.message;
      EXPECT_NE(f.message.find(":***@"), std::string::npos) << f.message;
    }
  }
}

}  // namespace
