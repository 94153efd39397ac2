#include <gtest/gtest.h>
#include <peltools/PelCB.h>

#include <string>
#include <vector>

namespace {

// Plain functions cannot carry context, so the callbacks write to one log
// that each test clears first.
std::vector<std::string>& calls() {
  static std::vector<std::string> log;
  return log;
}

void record(const char* name, int a, int b, const char* s1, const char* s2) {
  calls().push_back(std::string(name) + "(" + std::to_string(a) + "," + std::to_string(b) + "," +
                    (s1 != nullptr ? s1 : "null") + "," + (s2 != nullptr ? s2 : "null") + ")");
}

int f(int a, int b, const char* s1, const char* s2) {
  record("F", a, b, s1, s2);
  return 0;
}
int g(int a, int b, const char* s1, const char* s2) {
  record("G", a, b, s1, s2);
  return 5;
}
int h(int a, int b, const char* s1, const char* s2) {
  record("H", a, b, s1, s2);
  return -1;
}

const char* seenText = nullptr;
int keepPointer(int, int, const char* s1, const char*) {
  seenText = s1;
  return 0;
}

class PelCBTest : public ::testing::Test {
 protected:
  void SetUp() override { calls().clear(); }
};

std::vector<std::string> names() {
  std::vector<std::string> out;
  for (const auto& c : calls()) out.push_back(c.substr(0, 1));
  return out;
}

TEST_F(PelCBTest, NotificationsWalkTheListInOrder) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    std::vector<PelCB::Callback> installed;
    V calledByAll;
    V calledByBreak;
    int breakResult;
  } cases[] = {
      {"empty", {}, {}, {}, 0},
      {"all zero", {f, f}, {"F", "F"}, {"F", "F"}, 0},
      {"second stops", {f, g, h}, {"F", "G", "H"}, {"F", "G"}, 5},
      {"negative stops", {h, g}, {"H", "G"}, {"H"}, -1},
      {"twice installed", {g, g}, {"G", "G"}, {"G"}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PelCB hub;
    for (auto cb : c.installed) hub.InstallCallback(cb);

    calls().clear();
    hub.CbAll(1, 2, "x", "y");
    EXPECT_EQ(names(), c.calledByAll);

    calls().clear();
    EXPECT_EQ(hub.CbBreak(1, 2, "x", "y"), c.breakResult);
    EXPECT_EQ(names(), c.calledByBreak);
  }
}

TEST_F(PelCBTest, PassesArgumentsThroughUnchanged) {
  PelCB hub;
  hub.InstallCallback(f);
  hub.CbAll(-3, 2147483647, "first", nullptr);
  hub.CbBreak(0, -2147483647 - 1, "", "second");
  EXPECT_EQ(calls(),
            (std::vector<std::string>{"F(-3,2147483647,first,null)", "F(0,-2147483648,,second)"}));

  // The texts are the caller's own pointers, not copies.
  const char text[] = "scan 7";
  hub.RemoveCallbacks();
  hub.InstallCallback(keepPointer);
  hub.CbAll(0, 0, text, nullptr);
  EXPECT_EQ(seenText, text);
}

TEST_F(PelCBTest, RemoveCallbacksEmptiesTheList) {
  PelCB hub;
  hub.InstallCallback(g);
  hub.RemoveCallbacks();
  EXPECT_EQ(hub.CbBreak(0, 0, nullptr, nullptr), 0);
  EXPECT_TRUE(calls().empty());

  hub.InstallCallback(h);
  hub.InstallCallback(f);
  hub.CbAll(0, 0, "", "");
  EXPECT_EQ(names(), (std::vector<std::string>{"H", "F"}));
}

TEST_F(PelCBTest, NullCallbackIsSkipped) {
  PelCB hub;
  hub.InstallCallback(nullptr);
  hub.InstallCallback(g);
  hub.CbAll(0, 0, "", "");
  EXPECT_EQ(hub.CbBreak(0, 0, "", ""), 5);
  EXPECT_EQ(names(), (std::vector<std::string>{"G", "G"}));
}

TEST_F(PelCBTest, CopiesAreIndependent) {
  PelCB hub;
  hub.InstallCallback(f);
  hub.InstallCallback(g);

  PelCB copy(hub);
  copy.InstallCallback(h);
  PelCB assigned;
  assigned.InstallCallback(h);
  assigned = hub;

  calls().clear();
  hub.CbAll(0, 0, "", "");
  EXPECT_EQ(names(), (std::vector<std::string>{"F", "G"}));
  calls().clear();
  copy.CbAll(0, 0, "", "");
  EXPECT_EQ(names(), (std::vector<std::string>{"F", "G", "H"}));
  calls().clear();
  assigned.CbAll(0, 0, "", "");
  EXPECT_EQ(names(), (std::vector<std::string>{"F", "G"}));
}

// A callback that changes the hub calling it must not make the walk read
// freed storage (caught by the sanitizer build) or run on forever.
PelCB* hubUnderTest = nullptr;
int installMore(int a, int b, const char* s1, const char* s2) {
  record("I", a, b, s1, s2);
  for (int i = 0; i < 64; ++i) hubUnderTest->InstallCallback(installMore);
  return 0;
}
int removeAll(int a, int b, const char* s1, const char* s2) {
  record("R", a, b, s1, s2);
  hubUnderTest->RemoveCallbacks();
  return 0;
}

TEST_F(PelCBTest, CallbackChangingTheHubEndsTheWalkSafely) {
  PelCB growing;
  hubUnderTest = &growing;
  growing.InstallCallback(installMore);
  growing.CbAll(0, 0, "", "");
  EXPECT_EQ(names(), (std::vector<std::string>{"I"}));

  calls().clear();
  PelCB shrinking;
  hubUnderTest = &shrinking;
  shrinking.InstallCallback(removeAll);
  shrinking.InstallCallback(f);
  EXPECT_EQ(shrinking.CbBreak(0, 0, "", ""), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"R"}));
  hubUnderTest = nullptr;
}

}  // namespace
