// Machine-listing lines (MLSD, and the entry line of MLST) turned into
// CFTPFileStatus: facts in any order and case, unknown facts, names with
// spaces and semicolons, UTC times, perm mapped to the two flags.
#include <gtest/gtest.h>

#include <string>

#include "net/ftp/FTPMachineList.h"

namespace {

using nsFTP::CFTPFileStatus;
using nsFTP::MachineEntryKind;
using nsFTP::ParseMachineLine;

struct Expected {
  const char* line;
  MachineEntryKind kind;
  std::string name;
  bool retr;
  bool cwd;
  std::int64_t size;  // -1: unknown
  long long mtime;    // -1: unknown
  std::string id;
};

// A link is marked as one, with its target where the type names it: with
// perm letters the entry would otherwise look like a plain file.
TEST(MachineListLine, LinkTarget) {
  const struct {
    std::string line;
    std::string target;
    bool link;
  } cases[] = {
      {"type=OS.unix=slink:/srv/target;perm=r; rlink", "/srv/target", true},
      {"type=OS.unix=symlink:../a.txt; rel", "../a.txt", true},
      // ProFTPD's form: no target, perm letters of a file.
      {"modify=20270103015631;perm=adfrw;size=8;type=OS.unix=symlink;UNIX.mode=0777; link.txt", "",
       true},
      {"type=OS.unix=slink; bare", "", true},
      {"type=file;perm=r; plain", "", false},
      {"type=OS.unix=chr-13/29; tty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    CFTPFileStatus status;
    ASSERT_TRUE(ParseMachineLine(c.line, status));
    EXPECT_EQ(status.LinkTarget(), c.target);
    EXPECT_EQ(status.Attributes() == "l", c.link);
  }
}

TEST(MachineListLine, FactsToFields) {
  const Expected cases[] = {
      {"type=file;size=4096;modify=19700102000000;perm=r; notes.txt", MachineEntryKind::File,
       "notes.txt", true, false, 4096, 86400, ""},
      // Order and case of the facts do not matter; fractions of a second are
      // dropped; the name keeps its spaces and semicolons.
      {"Size=12;TYPE=File;Modify=20240305143000.123;UNIQUE=801U2;Perm=adfrw; a b;c.txt",
       MachineEntryKind::File, "a b;c.txt", true, false, 12, 1709649000, "801U2"},
      {"type=dir;perm=flcdmpe;modify=20010212083000; TOOLS", MachineEntryKind::Directory, "TOOLS",
       false, true, -1, 981966600, ""},
      // Facts nobody knows, and a piece without "=", are skipped.
      {"x.custom=1;junk;type=file;media-type=text/plain;size=3; a", MachineEntryKind::File, "a",
       true, false, 3, -1, ""},
      // Without perm a file can be retrieved and a folder entered.
      {"type=dir; sub", MachineEntryKind::Directory, "sub", false, true, -1, -1, ""},
      {"type=file; plain", MachineEntryKind::File, "plain", true, false, -1, -1, ""},
      // perm says what may be done: a file without "r" is not retrievable,
      // a folder without "e" not enterable, whatever else the letters say.
      {"type=file;perm=awe; upload-only", MachineEntryKind::File, "upload-only", false, false, -1,
       -1, ""},
      {"type=dir;perm=lr; locked", MachineEntryKind::Directory, "locked", false, false, -1, -1, ""},
      {"type=DIR;perm=E; upper", MachineEntryKind::Directory, "upper", false, true, -1, -1, ""},
      // Links: both flags without perm, as the LIST parser gives them.
      {"type=OS.unix=slink:/srv/target; link", MachineEntryKind::Other, "link", true, true, -1, -1,
       ""},
      {"type=OS.unix=slink:/srv/target;perm=r; rlink", MachineEntryKind::Other, "rlink", true,
       false, -1, -1, ""},
      {"type=OS.unix=chr-13/29; tty", MachineEntryKind::Other, "tty", false, false, -1, -1, ""},
      {"type=cdir;perm=el; /pub", MachineEntryKind::Current, "/pub", false, true, -1, -1, ""},
      {"type=pdir; ..", MachineEntryKind::Parent, "..", false, true, -1, -1, ""},
      // No type: the letters alone decide.
      {"perm=r;size=1; untyped", MachineEntryKind::Unknown, "untyped", true, false, 1, -1, ""},
      {" lonely", MachineEntryKind::Unknown, "lonely", false, false, -1, -1, ""},
      {"type=file;  two spaces", MachineEntryKind::File, " two spaces", true, false, -1, -1, ""},
      // The last fact may lack its ";"; a fact given twice counts last.
      {"type=file;size=1;size=2 twice", MachineEntryKind::File, "twice", true, false, 2, -1, ""},
      // Sizes that are not whole decimal numbers of a long are unknown.
      {"type=file;size=12a; a", MachineEntryKind::File, "a", true, false, -1, -1, ""},
      {"type=file;size=; a", MachineEntryKind::File, "a", true, false, -1, -1, ""},
      {"type=file;size=-5; a", MachineEntryKind::File, "a", true, false, -1, -1, ""},
      {"type=file;size=99999999999999999999999; a", MachineEntryKind::File, "a", true, false, -1,
       -1, ""},
      // Times beyond 2038 are exact; broken ones unknown.
      {"type=file;modify=20400101000000; future", MachineEntryKind::File, "future", true, false, -1,
       2208988800, ""},
      {"type=file;modify=20161231235960; leap", MachineEntryKind::File, "leap", true, false, -1,
       1483228800, ""},
      {"type=file;modify=20240229000000; leapday", MachineEntryKind::File, "leapday", true, false,
       -1, 1709164800, ""},
      {"type=file;modify=20230229000000; noleap", MachineEntryKind::File, "noleap", true, false, -1,
       -1, ""},
      {"type=file;modify=20240431000000; apr31", MachineEntryKind::File, "apr31", true, false, -1,
       -1, ""},
      {"type=file;modify=20241301000000; m13", MachineEntryKind::File, "m13", true, false, -1, -1,
       ""},
      {"type=file;modify=20240230250000; h25", MachineEntryKind::File, "h25", true, false, -1, -1,
       ""},
      {"type=file;modify=2024030514300; short", MachineEntryKind::File, "short", true, false, -1,
       -1, ""},
      {"type=file;modify=20240305143000.; dot", MachineEntryKind::File, "dot", true, false, -1, -1,
       ""},
      {"type=file;modify=20240305143000Z; zone", MachineEntryKind::File, "zone", true, false, -1,
       -1, ""},
  };
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.line);
    CFTPFileStatus status;
    MachineEntryKind kind = MachineEntryKind::Current;
    ASSERT_TRUE(ParseMachineLine(c.line, status, &kind));
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(status.Name(), c.name);
    EXPECT_EQ(status.IsRetrPossible(), c.retr);
    EXPECT_EQ(status.IsCwdPossible(), c.cwd);
    EXPECT_EQ(status.Size(), c.size);
    EXPECT_EQ(status.SizeType(),
              c.size >= 0 ? CFTPFileStatus::stBinary : CFTPFileStatus::stUnknown);
    EXPECT_EQ(status.MTime(), c.mtime >= 0 ? c.mtime : 0);
    EXPECT_EQ(status.MTimeType(),
              c.mtime >= 0 ? CFTPFileStatus::mttExact : CFTPFileStatus::mttUnknown);
    EXPECT_EQ(status.ID(), c.id);
    EXPECT_EQ(status.IDType(), c.id.empty() ? CFTPFileStatus::idUnknown : CFTPFileStatus::idFull);
  }
}

// A link's target, where the type fact names it, is the entry's LinkTarget
// (peltool shows it); other links and entries have none.
TEST(MachineListLine, LinkTargetFromTheTypeFact) {
  const struct {
    const char* line;
    const char* target;
  } cases[] = {
      {"type=OS.unix=slink:/srv/target; link", "/srv/target"},
      {"type=os.UNIX=SLINK:../up/a.txt; relative", "../up/a.txt"},
      {"type=OS.unix=slink:; empty", ""},
      {"type=OS.unix=symlink; unnamed", ""},
      {"type=file; plain", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    CFTPFileStatus status;
    ASSERT_TRUE(ParseMachineLine(c.line, status));
    EXPECT_EQ(status.LinkTarget(), c.target);
  }
}

TEST(MachineListLine, OwnerAndGroup) {
  CFTPFileStatus status;
  ASSERT_TRUE(ParseMachineLine("UNIX.uid=1000;UNIX.owner=anna;unix.gid=50;type=file; f", status));
  EXPECT_EQ(status.UID(), "anna");  // a name is preferred to a number
  EXPECT_EQ(status.GID(), "50");
}

TEST(MachineListLine, LinesWithoutName) {
  for (const char* line : {"", "type=file;size=3;", "type=file; ", "noname"}) {
    SCOPED_TRACE(line);
    CFTPFileStatus status;
    status.Name() = "old";
    MachineEntryKind kind = MachineEntryKind::File;
    EXPECT_FALSE(ParseMachineLine(line, status, &kind));
    EXPECT_EQ(status, CFTPFileStatus());  // reset
    EXPECT_EQ(kind, MachineEntryKind::Unknown);
  }
}

// A status reused for the next line starts afresh.
TEST(MachineListLine, EveryLineStartsFromAReset) {
  CFTPFileStatus status;
  ASSERT_TRUE(ParseMachineLine("type=file;size=9;unique=u;modify=20240101000000; a", status));
  ASSERT_TRUE(ParseMachineLine("type=dir; b", status));
  EXPECT_EQ(status.Size(), -1);
  EXPECT_EQ(status.ID(), "");
  EXPECT_EQ(status.MTimeType(), CFTPFileStatus::mttUnknown);
  EXPECT_FALSE(status.IsRetrPossible());
}

}  // namespace
