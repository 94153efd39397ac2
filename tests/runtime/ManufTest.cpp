#include <gtest/gtest.h>
#include <peltools/FileName.h>
#include <peltools/Manuf.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "runtime/Profile.h"
#include "support/Portable.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
namespace runtime = peltools::runtime;
using peltools::manuf_t;

// A profile whose every value names its field and row, so a getter that reads
// the wrong row or field shows at once.
runtime::Profile distinctProfile() {
  runtime::Profile p;
  for (int i = 0; i < 5; ++i) {
    const std::wstring n = std::to_wstring(i + 1);
    p.brands[i] = {L"data" + n,    L":/PixMaps/icon" + n + L".svg",
                   L"company" + n, L"short" + n,
                   L"name" + n,    L"home" + n,
                   L"support" + n};
  }
  p.productName = L"Product";
  p.manualStem = L"manual";
  p.softwareUpdate = L"ftp://user:secret@127.0.0.1/updates/";
  return p;
}

// The brand and the profile are process-wide: each test starts from the
// distinct profile with the own brand and leaves things as it found them.
class ManufBrand : public ::testing::Test {
 protected:
  void SetUp() override {
    savedBrand_ = peltools::ManufGet();
    savedProfile_ = runtime::activeProfile();
    runtime::setActiveProfile(distinctProfile());
    peltools::ManufDefine(peltools::MANUF_OWN);
  }
  void TearDown() override {
    peltools::ManufDefine(savedBrand_);
    runtime::setActiveProfile(savedProfile_);
  }

 private:
  manuf_t savedBrand_ = peltools::MANUF_OWN;
  runtime::Profile savedProfile_;
};

TEST_F(ManufBrand, GettersFollowTheBrandTable) {
  const std::wstring own = L":/PixMaps/splash.png";
  const std::wstring oem = L":/PixMaps/splash-oem.png";
  struct Case {
    int id;
    int row;  // the row of the row-based getters
    std::wstring appName, homepage, support, update, splash;
  } cases[] = {
      {1, 1, L"name1", L"home1", L"support1", L"ftp://user:secret@127.0.0.1/updates/", own},
      {2, 2, L"Product", L"home2", L"support1", L"", oem},
      {3, 3, L"name3", L"home3", L"support3", L"", oem},
      {4, 4, L"Product", L"home1", L"support1", L"", oem},
      {5, 5, L"Product", L"home1", L"support1", L"", oem},
      {0, 1, L"Product", L"home1", L"support1", L"", own},
      {6, 1, L"Product", L"home1", L"support1", L"", own},
      {-1, 1, L"Product", L"home1", L"support1", L"", own},
      {INT_MAX, 1, L"Product", L"home1", L"support1", L"", own},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_TRUE(peltools::ManufDefine(manuf_t{c.id}));
    EXPECT_EQ(peltools::ManufGet(), c.id);
    const std::wstring row = std::to_wstring(c.row);
    EXPECT_EQ(peltools::ManufAppData(), L"data" + row);
    EXPECT_EQ(peltools::ManufAppIcon(), L":/PixMaps/icon" + row + L".svg");
    EXPECT_EQ(peltools::ManufCompany(), L"company" + row);
    EXPECT_EQ(peltools::ManufCompanyShort(), L"short" + row);
    EXPECT_EQ(peltools::ManufAppName(), c.appName);
    EXPECT_EQ(peltools::ManufHomepage(), c.homepage);
    EXPECT_EQ(peltools::ManufSupport(), c.support);
    EXPECT_EQ(peltools::ManufSoftwareUpdate(), c.update);
    EXPECT_EQ(peltools::ManufSplashScreen(), c.splash);
    EXPECT_EQ(peltools::ManufAppVersion(), L"8.5.0");
  }
}

TEST_F(ManufBrand, HelpPathIsPlainConcatenation) {
  struct Case {
    std::wstring first, second;
    bool pdf;
    std::wstring expected;
  } cases[] = {
      {L"en", L"8", false, L"Help/manual.en.8.html"},
      {L"en", L"8", true, L"Help/manual.en.8.pdf"},
      {L"", L"", false, L"Help/manual...html"},
      {L"de\\x", L"8/9", true, L"Help/manual.de\\x.8/9.pdf"},
      {L"\u00e4", L"8", false, L"Help/manual.\u00e4.8.html"},
  };
  for (int id : {1, 2, 0}) {
    peltools::ManufDefine(manuf_t{id});
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(id) + " " + std::string(c.second.begin(), c.second.end()));
      EXPECT_EQ(peltools::ManufHelp(c.first, c.second, c.pdf), c.expected);
    }
  }
}

TEST_F(ManufBrand, HostPasswordWinsOverTheProfile) {
  runtime::Profile p = distinctProfile();
  p.anonymousFtpPassword = "deploy@127.0.0.1";
  runtime::setActiveProfile(p);
  EXPECT_EQ(peltools::AnonymousFtpPassword(), "deploy@127.0.0.1");
  peltools::SetAnonymousFtpPassword("host@127.0.0.1");
  EXPECT_EQ(peltools::AnonymousFtpPassword(), "host@127.0.0.1");
}

TEST(ManufBuiltIn, NeutralValuesKeepTheBrandRelations) {
  const runtime::Profile p = runtime::builtInProfile();
  EXPECT_TRUE(p.softwareUpdate.empty());
  EXPECT_FALSE(p.anonymousFtpPassword.has_value());
  for (const auto& row : p.brands) {
    SCOPED_TRACE(std::string(row.appData.begin(), row.appData.end()));
    EXPECT_TRUE(row.homepage.empty());
    EXPECT_TRUE(row.support.empty());
    EXPECT_EQ(row.appIcon.rfind(L":/PixMaps/", 0), 0U);
  }
  EXPECT_NE(p.brands[0].appData, p.brands[0].companyShort);
  EXPECT_EQ(p.brands[0].appName, p.brands[0].companyShort + L" " + p.productName);
  EXPECT_EQ(p.brands[1].appData, p.brands[1].companyShort);
  EXPECT_EQ(p.brands[2].appName, p.brands[2].appData + L" " + p.productName);
  EXPECT_NE(p.brands[2].appData, p.brands[2].companyShort);
  EXPECT_EQ(p.brands[3].appData, p.brands[3].company);
  EXPECT_EQ(p.brands[3].appData, p.brands[3].companyShort);
  EXPECT_EQ(p.brands[4].appData, p.brands[4].companyShort);
}

// ---- Reading profile files ---------------------------------------------------

class ManufProfileFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.Path();
    ASSERT_FALSE(dir_.empty());
  }
  std::wstring write(const std::string& content) {
    const fs::path file = dir_ / ("profile" + std::to_string(++count_) + ".xml");
    peltools::test::WriteFile(file, content);
    return file.wstring();
  }
  peltools::test::TempDir folder_{"peltools-profile"};
  fs::path dir_;
  int count_ = 0;
};

std::string wrap(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<peltoolsProfile>\n" + body +
         "</peltoolsProfile>\n";
}

TEST_F(ManufProfileFile, FullProfileReplacesEveryValue) {
  const std::wstring path = write(wrap(
      "  <product name=\"Scan Suite\" manualStem=\"scansuite\"/>\n"
      "  <ftp anonymousPassword=\"updates@127.0.0.1\"/>\n"
      "  <brand id=\"1\" appData=\"Own\" appIcon=\":/PixMaps/own.svg\" company=\"Own GmbH\"\n"
      "         companyShort=\"OwnCo\" appName=\"OwnCo Scan Suite Pro\" "
      "homepage=\"https://own.test\"\n"
      "         support=\"help@own.test\" softwareUpdate=\"ftp://upd:pw&amp;1@127.0.0.1/pub/\"/>\n"
      "  <brand id=\"3\" appData=\"M\xc3\xbcller\" company=\"M\xc3\xbcller AG\"/>\n"));
  const auto p = runtime::readProfile(path, runtime::builtInProfile());
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->productName, L"Scan Suite");
  EXPECT_EQ(p->manualStem, L"scansuite");
  EXPECT_EQ(p->anonymousFtpPassword, std::optional<std::string>("updates@127.0.0.1"));
  EXPECT_EQ(p->softwareUpdate, L"ftp://upd:pw&1@127.0.0.1/pub/");
  const auto& own = p->brands[0];
  EXPECT_EQ(own.appData, L"Own");
  EXPECT_EQ(own.appIcon, L":/PixMaps/own.svg");
  EXPECT_EQ(own.company, L"Own GmbH");
  EXPECT_EQ(own.companyShort, L"OwnCo");
  EXPECT_EQ(own.appName, L"OwnCo Scan Suite Pro");
  EXPECT_EQ(own.homepage, L"https://own.test");
  EXPECT_EQ(own.support, L"help@own.test");
  EXPECT_EQ(p->brands[2].appData, L"M\u00fcller");
  EXPECT_EQ(p->brands[2].company, L"M\u00fcller AG");
  // Not given: rebuilt from the brand prefix and the file's product name.
  EXPECT_EQ(p->brands[2].appName, L"M\u00fcller Scan Suite");
  // Rows the file does not name keep the base values.
  EXPECT_EQ(p->brands[1].company, runtime::builtInProfile().brands[1].company);
}

TEST_F(ManufProfileFile, UnusableFilesGiveNothing) {
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"empty file", ""},
      {"not XML", "product = Scan Suite\n"},
      {"cut short", "<peltoolsProfile><product name=\"x\""},
      {"other root", "<profile><product name=\"x\"/></profile>"},
      {"two roots", "<other/><peltoolsProfile/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(runtime::readProfile(write(c.content), runtime::builtInProfile()).has_value());
  }
  EXPECT_FALSE(runtime::readProfile((dir_ / "missing.xml").wstring(), runtime::builtInProfile())
                   .has_value());
}

TEST_F(ManufProfileFile, OnlyValidBrandRowsAndTheirFieldsCount) {
  const runtime::Profile base = distinctProfile();
  const std::wstring path =
      write(wrap("  <brand company=\"no id\"/>\n"
                 "  <brand id=\"0\" company=\"zero\"/>\n"
                 "  <brand id=\"6\" company=\"six\"/>\n"
                 "  <brand id=\"11\" company=\"eleven\"/>\n"
                 "  <brand id=\"x\" company=\"letter\"/>\n"
                 "  <brand id=\"\" company=\"blank\"/>\n"
                 "  <brand id=\"2\" company=\"\" softwareUpdate=\"ftp://127.0.0.1/not-for-2/\"/>\n"
                 "  <brand id=\"5\" unknownField=\"ignored\" support=\"kept, never answered\"/>\n"
                 "  <unknown company=\"ignored\"/>\n"));
  const auto p = runtime::readProfile(path, base);
  ASSERT_TRUE(p.has_value());
  for (int i : {0, 2, 3}) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(p->brands[i].company, base.brands[i].company);
  }
  EXPECT_EQ(p->brands[1].company, L"");  // given empty: set empty
  EXPECT_EQ(p->brands[4].support, L"kept, never answered");
  EXPECT_EQ(p->softwareUpdate, base.softwareUpdate);
  EXPECT_FALSE(p->anonymousFtpPassword.has_value());
}

TEST_F(ManufProfileFile, BrandedAppNamesFollowTheFile) {
  const runtime::Profile base = runtime::builtInProfile();
  struct Case {
    const char* name;
    std::string body;
    std::wstring own, third;
  } cases[] = {
      {"nothing given", "", base.brands[0].appName, base.brands[2].appName},
      {"product only", "<product name=\"Scan\"/>", base.brands[0].companyShort + L" Scan",
       base.brands[2].appData + L" Scan"},
      {"prefixes only", "<brand id=\"1\" companyShort=\"A\"/><brand id=\"3\" appData=\"C\"/>",
       L"A " + base.productName, L"C " + base.productName},
      {"spelled out",
       "<product name=\"Scan\"/><brand id=\"1\" appName=\"Own\"/>"
       "<brand id=\"3\" appName=\"\"/>",
       L"Own", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = runtime::readProfile(write(wrap(c.body)), base);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->brands[0].appName, c.own);
    EXPECT_EQ(p->brands[2].appName, c.third);
  }
}

TEST_F(ManufProfileFile, AnonymousPasswordKeepsTheFileBytes) {
  const auto p = runtime::readProfile(write(wrap("<ftp anonymousPassword=\"j\xc3\xb6rg@\"/>")),
                                      runtime::builtInProfile());
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->anonymousFtpPassword, std::optional<std::string>("j\xc3\xb6rg@"));
}

// ---- Where the profile is looked for ----------------------------------------

class ManufProfileLocation : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* v = std::getenv("PELTOOLS_PROFILE")) saved_ = v;
  }
  void TearDown() override {
    if (saved_) {
      peltools::test::setEnv("PELTOOLS_PROFILE", saved_->c_str());
    } else {
      peltools::test::unsetEnv("PELTOOLS_PROFILE");
    }
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(ManufProfileLocation, EnvironmentFirstThenBesideTheExecutable) {
  const std::wstring beside = std::wstring(FilePath::GetAppPath()) + L"peltools-profile.xml";
  ASSERT_TRUE(std::filesystem::path(beside).is_absolute())
      << std::filesystem::path(beside).string();
  struct Case {
    const char* name;
    std::optional<std::string> value;
    std::wstring expected;
  } cases[] = {
      {"unset", std::nullopt, beside},
      {"empty", std::string(), beside},
      {"absolute", std::string("/etc/peltools/site.xml"), L"/etc/peltools/site.xml"},
      {"UTF-8", std::string("/srv/m\xc3\xbcller.xml"), L"/srv/m\u00fcller.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.value) {
      peltools::test::setEnv("PELTOOLS_PROFILE", c.value->c_str());
    } else {
      peltools::test::unsetEnv("PELTOOLS_PROFILE");
    }
    EXPECT_EQ(runtime::profileLocation(), c.expected);
  }
}

}  // namespace
