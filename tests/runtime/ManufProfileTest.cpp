// The profile is read once per process, on first use. Every check here runs
// in a forked child and this process never reads the profile itself, so each
// child starts from a profile that has not been read yet.
#include <gtest/gtest.h>
#include <peltools/FileName.h>
#include <peltools/Manuf.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/Portable.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;

const char* const kProfile =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<peltoolsProfile>\n"
    "  <product name=\"Scan Suite\" manualStem=\"scansuite\"/>\n"
    "  <ftp anonymousPassword=\"updates@127.0.0.1\"/>\n"
    "  <brand id=\"1\" appData=\"Own\" companyShort=\"OwnCo\" support=\"help@127.0.0.1\"\n"
    "         softwareUpdate=\"ftp://upd:pw@127.0.0.1/pub/\"/>\n"
    "</peltoolsProfile>\n";

// Runs checks in a forked child; it returns "" when all held.
template <typename Checks>
void inFreshChild(Checks checks) {
  EXPECT_EXIT(
      {
        const std::string failure = checks();
        if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
        std::_Exit(failure.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

std::string expectDeployed() {
  using namespace peltools;
  if (ManufGet() != MANUF_OWN) return "brand after load is not 1";
  if (ManufSoftwareUpdate() != L"ftp://upd:pw@127.0.0.1/pub/") return "update location";
  if (ManufAppName() != L"OwnCo Scan Suite") return "application name";
  if (ManufAppData() != L"Own") return "application data folder";
  if (ManufHelp(L"en", L"8", true) != L"Help/scansuite.en.8.pdf") return "manual path";
  if (AnonymousFtpPassword() != "updates@127.0.0.1") return "anonymous password from the profile";
  ManufDefine(MANUF_PARTNER_2);
  if (ManufSoftwareUpdate() != L"") return "update location of brand 2";
  if (ManufSupport() != L"help@127.0.0.1") return "support of brand 2";
  SetAnonymousFtpPassword("host@127.0.0.1");
  if (AnonymousFtpPassword() != "host@127.0.0.1") return "host password does not win";
  return "";
}

std::string expectBuiltIn() {
  using namespace peltools;
  if (ManufGet() != MANUF_OWN) return "brand after load is not 1";
  if (ManufSoftwareUpdate() != L"") return "built-in update location is not empty";
  if (ManufAppData() != L"Pel") return "built-in application data folder";
  if (ManufHomepage() != L"" || ManufSupport() != L"") return "built-in addresses";
  if (ManufHelp(L"en", L"8", false) != L"Help/manual.en.8.html") return "built-in manual path";
  if (AnonymousFtpPassword() != "anonymous@") return "built-in anonymous password";
  return "";
}

class ManufProfileLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* v = std::getenv("PELTOOLS_PROFILE")) savedEnv_ = v;
    dir_ = folder_.Path();
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    if (savedEnv_) {
      peltools::test::setEnv("PELTOOLS_PROFILE", savedEnv_->c_str());
    } else {
      peltools::test::unsetEnv("PELTOOLS_PROFILE");
    }
  }
  static void writeFile(const fs::path& file, const std::string& content) {
    peltools::test::WriteFile(file, content);
  }
  peltools::test::TempDir folder_{"peltools-profile-load"};
  fs::path dir_;

 private:
  std::optional<std::string> savedEnv_;
};

TEST_F(ManufProfileLoad, FileNamedByTheEnvironment) {
  const fs::path file = dir_ / "site.xml";
  writeFile(file, kProfile);
  peltools::test::setEnv("PELTOOLS_PROFILE", file.string().c_str());
  inFreshChild(expectDeployed);
}

TEST_F(ManufProfileLoad, MissingOrMalformedProfileLeavesBuiltIns) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nullopt: no file at all
  } cases[] = {
      {"missing", std::nullopt},
      {"malformed", std::string("<peltoolsProfile><brand id=\"1\" appData=\"x\"")},
      {"other root", std::string("<settings><brand id=\"1\" appData=\"x\"/></settings>")},
      {"binary", std::string("\x00\xff\xfe<\x01", 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / (std::string(c.name) + ".xml");
    if (c.content) writeFile(file, *c.content);
    peltools::test::setEnv("PELTOOLS_PROFILE", file.string().c_str());
    inFreshChild(expectBuiltIn);
  }
}

// This executable has a folder of its own, so the profile written beside it
// reaches no other test program.
TEST_F(ManufProfileLoad, FileBesideTheExecutable) {
  const fs::path beside = fs::path(FilePath::GetAppPath()) / "peltools-profile.xml";
  writeFile(beside, kProfile);
  peltools::test::unsetEnv("PELTOOLS_PROFILE");
  inFreshChild(expectDeployed);
  fs::remove(beside);
}

}  // namespace
