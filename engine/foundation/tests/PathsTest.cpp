/*
 * Checks the path functions in two groups. The first works on strings alone: tables of input and
 * expected result cover splitting, joining and identifier names, with backslashes accepted as
 * separators and turned into slashes. The second runs in a temporary directory made for each test
 * and covers creating directories and emptying them, with most of the weight on what the deletion
 * must refuse, leave alone or report by an exception. Tests that change permissions, file flags or
 * the working directory put them back before their final checks, so that a failed check leaves
 * nothing behind.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/foundation/dwPaths.h"
#include "engine/foundation/tests/TempDirectory.h"
#include "platform/runtime/Exceptions.h"

using namespace doz;
namespace fs = std::filesystem;

// ---- path algebra ----

TEST(Paths, ExtractFileDirCompatKeepsRootSeparator) {
  // The cut falls before the last separator, except where nothing but separators would stand
  // before it: "/a" gives "/" and "//x" gives "//". A name without a separator gives an empty
  // directory.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"/", u"/"},
      {u"/a", u"/"},
      {u"/db/file", u"/db"},
      {u"\\db\\sub\\file", u"/db/sub"},
      {u"file", u""},
      {u"", u""},
      {u"//server/share", u"//server"},
      {u"//x", u"//"},
      {u"rel/file", u"rel"},
  };
  for (auto [path, dir] : cases) EXPECT_EQ(ExtractFileDirCompat(path), dir) << ToUtf8(path);
}

TEST(Paths, AbsoluteWhenStartingWithSeparator) {
  // Only a leading separator decides. A drive letter, as in "C:x", doesn't make a name absolute.
  const std::pair<const char16_t*, bool> cases[] = {
      {u"/db", true}, {u"\\db", true}, {u"//srv/x", true}, {u"db/x", false},
      {u"", false},   {u"./x", false}, {u"C:x", false},
  };
  for (auto [name, absolute] : cases) {
    EXPECT_EQ(IsAbsolutePath(name), absolute) << ToUtf8(name);
    EXPECT_EQ(IsAbsoluteFileName(name), absolute) << ToUtf8(name);
  }
}

TEST(Paths, ExpandRelativePathJoinsWithParentSteps) {
  struct Case {
    const char16_t* Base;
    const char16_t* Name;
    const char16_t* Expected;
  };
  // Leading "./" and "../" steps of the name are worked off against the base: "/db/sub" with
  // "../x.dat" loses "sub". Steps beyond the root stop there, so "/db" with "../../../x" gives
  // "/x". A ".." further inside the name stays as written, and an absolute name replaces the base.
  const Case cases[] = {
      {u"/db/sub", u"../x.dat", u"/db/x.dat"},
      {u"/db", u"./x.dat", u"/db/x.dat"},
      {u"/db", u"/y.dat", u"/y.dat"},
      {u"/db", u"\\y.dat", u"/y.dat"},
      {u"/db", u"", u"/db/"},
      {u"/db/", u"x", u"/db/x"},
      {u"\\db\\sub", u"..\\..\\x", u"/x"},
      {u"/db", u"../../../x", u"/x"},
      {u"/", u"x", u"/x"},
      {u"/db", u"a/../b", u"/db/a/../b"},
      {u"/db", u"./../x", u"/x"},
      {u"db/sub", u"../x", u"db/x"},
      {u"db", u"../x", u"x"},  // a relative base never becomes the root
      {u"", u"x", u"x"},
      {u"", u"", u""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExpandRelativePath(c.Base, c.Name), c.Expected)
        << ToUtf8(c.Base) << " + " << ToUtf8(c.Name);
}

TEST(Paths, SplitFileNameAtLastDot) {
  struct Case {
    const char16_t* Path;
    const char16_t* Dir;
    const char16_t* Base;
    const char16_t* Ext;
  };
  // The directory part keeps its trailing separator, so the three parts joined give the whole path
  // again. A dot counts only after the last separator: "/db.d/table" has no extension.
  const Case cases[] = {
      {u"/db/table.old.dat", u"/db/", u"table.old", u".dat"},
      {u"\\db\\table.dat", u"/db/", u"table", u".dat"},
      {u"table", u"", u"table", u""},
      {u"/db.d/table", u"/db.d/", u"table", u""},
      {u"/db/", u"/db/", u"", u""},
  };
  for (const Case& c : cases) {
    String dir, base, ext;
    SplitFileName(c.Path, dir, base, ext);
    EXPECT_EQ(dir, c.Dir) << ToUtf8(c.Path);
    EXPECT_EQ(base, c.Base) << ToUtf8(c.Path);
    EXPECT_EQ(ext, c.Ext) << ToUtf8(c.Path);
    EXPECT_EQ(ExtractFileBaseName(c.Path), c.Base);
  }
}

TEST(Paths, MakeFileNameReplacesDirectoryAndExtension) {
  // The file's own directory is dropped even when it is absolute, and a separator is added to the
  // new one if it lacks it. An empty directory gives a bare file name.
  EXPECT_EQ(MakeFileName(u"/db", u"old/Film.dat", u".tdbt"), u"/db/Film.tdbt");
  EXPECT_EQ(MakeFileName(u"\\db\\", u"Film", u".tdbi"), u"/db/Film.tdbi");
  EXPECT_EQ(MakeFileName(u"", u"/x/Film.dat", u".mmo"), u"Film.mmo");
}

// ---- identifiers ----

TEST(Identifiers, CheckIdentifierName) {
  // 0 means valid, 1 a bad length and 2 a bad character. Lengths 1 to 39 pass. The length is
  // tested first: 45 blanks give 1, not 2. Digits, "_" and "-" are accepted after the first
  // character only, and "é" is refused although "ä", "ö" and "ß" pass.
  const std::pair<String, int> cases[] = {
      {u"Städte", 0},
      {u"Maß-_1", 0},
      {u"Öl", 0},
      {u"1abc", 2},
      {u"a b", 2},
      {u"_x", 2},
      {u"née", 2},
      {u"", 1},
      {String(40, u'a'), 1},
      {String(39, u'a'), 0},
      {String(45, u' '), 1},
  };
  for (const auto& [name, result] : cases)
    EXPECT_EQ(CheckIdentifierName(name), result) << ToUtf8(name);
}

TEST(Identifiers, MakeIdentifierName) {
  // A first character that can't begin a name becomes "A", as in "1st" and "ábc". Later on a blank
  // becomes "_", while other characters that don't fit, such as "!" and the tab, are dropped.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"1st name!", u"Ast_name"}, {u"", u""}, {u"Öl ß", u"Öl_ß"}, {u"ábc", u"Abc"},
      {u"a\tb-c", u"ab-c"},
  };
  for (auto [text, expected] : cases) EXPECT_EQ(MakeIdentifierName(text), expected);
  // The text isn't shortened, so the result can still be too long for CheckIdentifierName, which
  // answers 1 from 40 characters on.
  String longText(60, u'x');
  EXPECT_EQ(MakeIdentifierName(longText), longText);
}

// ---- the file system ----

class PathsOnDisk : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FTemp.Valid()); }
  // A test may leave a directory read-only; give it back so the directory can be removed.
  void TearDown() override {
    // The error code overload keeps a failure here from throwing out of the clean-up.
    std::error_code ec;
    fs::permissions(Root, fs::perms::owner_all, fs::perm_options::add, ec);
  }
  // An empty argument gives the root directory with a trailing separator, since fs::path appends
  // one for an empty right side.
  String P(const std::string& relative) const { return FromUtf8((Root / relative).string()); }
  void Touch(const std::string& relative) const { std::ofstream(Root / relative) << "x"; }

  testdir::TempDirectory FTemp{"dozpaths"};
  const fs::path Root = FTemp.Path8();
};

TEST_F(PathsOnDisk, DirExistsAndIsExistingFile) {
  Touch("f.dat");
  EXPECT_TRUE(DirExists(P("")));
  EXPECT_FALSE(DirExists(P("f.dat")));
  EXPECT_TRUE(IsExistingFile(P("f.dat")));
  EXPECT_FALSE(IsExistingFile(P("")));
  EXPECT_FALSE(IsExistingFile(P("missing")));
  EXPECT_FALSE(DirExists(P("missing")));
}

TEST_F(PathsOnDisk, ForceDirectoryPathCreatesTheChain) {
  // Covers backslashes, several missing levels and a trailing separator at once. The second call
  // finds the directory in place and must succeed as well.
  String deep = P("a\\b\\c\\");
  EXPECT_TRUE(ForceDirectoryPath(deep));
  EXPECT_TRUE(fs::is_directory(Root / "a/b/c"));
  EXPECT_TRUE(ForceDirectoryPath(deep));
  EXPECT_TRUE(ForceDirectoryPath(u"/"));
  // Short names are created too, not taken for a drive root.
  EXPECT_TRUE(ForceDirectoryPath(P("x")));
  EXPECT_TRUE(fs::is_directory(Root / "x"));
}

TEST_F(PathsOnDisk, ForceDirectoryPathFailsUnderAFile) {
  Touch("f.dat");
  EXPECT_FALSE(ForceDirectoryPath(P("f.dat/sub/deeper")));
  EXPECT_FALSE(fs::exists(Root / "f.dat/sub"));
}

TEST_F(PathsOnDisk, DeleteDirectoryContentsRefusesUnsafeOrMissingTargets) {
  Touch("keep.dat");
  // Besides empty, relative and missing names, this has paths that are absolute but climb:
  // "/tmp/.." leads back to the root, so a check for a literal "/" would not be enough.
  const String refused[] = {
      u"", u"data", u"/", u"\\", u"//", u"/tmp/..", P("") + u"/../../../..", P("missing")};
  for (const String& dir : refused) EXPECT_FALSE(DeleteDirectoryContents(dir, true)) << ToUtf8(dir);
  EXPECT_TRUE(fs::exists(Root / "keep.dat"));
}

TEST_F(PathsOnDisk, RelativeDirectoryIsRefusedEvenWhenItExists) {
  // "data" names a real directory from the working directory: a relative name is still
  // refused, never resolved against whatever the working directory happens to be.
  fs::create_directories(Root / "data/sub");
  Touch("data/keep.dat");
  Touch("data/sub/keep.dat");
  // The working directory belongs to the whole process, so it is put back before any check. The
  // calls are joined with || and stop at the first one that reports success.
  const fs::path previous = fs::current_path();
  fs::current_path(Root);
  const bool emptied = DeleteDirectoryContents(u"data", true) ||
                       DeleteDirectoryContents(u"./data/", true) ||
                       DeleteDirectoryContents(u"data\\sub", false);
  fs::current_path(previous);
  EXPECT_FALSE(emptied);
  EXPECT_TRUE(fs::exists(Root / "data/keep.dat"));
  EXPECT_TRUE(fs::exists(Root / "data/sub/keep.dat"));
}

TEST_F(PathsOnDisk, NonRecursiveDeletesFilesOnly) {
  Touch("a.dat");
  Touch(".hidden");
  fs::create_directory(Root / "sub");
  Touch("sub/b.dat");
  // Hidden files go like the others. A subdirectory that stays behind doesn't turn the result into
  // false.
  EXPECT_TRUE(DeleteDirectoryContents(P(""), false));
  EXPECT_FALSE(fs::exists(Root / "a.dat"));
  EXPECT_FALSE(fs::exists(Root / ".hidden"));
  EXPECT_TRUE(fs::exists(Root / "sub/b.dat"));
}

TEST_F(PathsOnDisk, RecursiveRemovesSubdirectoriesButNotDotDirectories) {
  fs::create_directories(Root / "target/sub/subsub");
  Touch("target/a.dat");
  Touch("target/sub/b.dat");
  Touch("target/sub/subsub/c.dat");
  fs::create_directory(Root / "target/.svn");
  Touch("target/.svn/entries");
  // The directory named by the caller stays; only its contents go. The kept .svn directory doesn't
  // count as a failure at this level, unlike one inside a subdirectory that has to be removed.
  EXPECT_TRUE(DeleteDirectoryContents(P("target") + u"/", true));
  EXPECT_TRUE(fs::is_directory(Root / "target"));
  EXPECT_FALSE(fs::exists(Root / "target/a.dat"));
  EXPECT_FALSE(fs::exists(Root / "target/sub"));
  EXPECT_TRUE(fs::exists(Root / "target/.svn/entries"));
}

TEST_F(PathsOnDisk, SymbolicLinksAreRemovedNotFollowed) {
  fs::create_directories(Root / "outside");
  Touch("outside/precious.dat");
  fs::create_directories(Root / "target");
  fs::create_directory_symlink(Root / "outside", Root / "target/link");
  fs::create_symlink(Root / "outside/precious.dat", Root / "target/filelink");
  EXPECT_TRUE(DeleteDirectoryContents(P("target"), true));
  // symlink_status looks at the link itself. A plain exists would follow it and report a link with
  // a missing target as gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Root / "target/link")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Root / "target/filelink")));
  EXPECT_TRUE(fs::exists(Root / "outside/precious.dat"));
}

TEST_F(PathsOnDisk, DirectoryThatCannotBeRemovedRaises) {
  // The dot directory inside "sub" stays, so "sub" is not empty and cannot be removed.
  fs::create_directories(Root / "target/sub/.git");
  String sub = P("target/sub");
  EXPECT_THAT([&] { DeleteDirectoryContents(P("target"), true); },
              testing::ThrowsMessage<rtl::Exception>(
                  testing::StrEq(ToUtf8(u"Cannot remove directory \"" + sub + u"\"."))));
}

namespace {

// Sets or clears the immutable flag of a file (which stops even root from deleting it); false
// when the file system or the user's rights don't allow it.
bool SetImmutable(const fs::path& path, bool on) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  // The flags are read first and written back with one bit changed, so the file's other attributes
  // stay as they were.
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return ok;
}

}  // namespace

TEST_F(PathsOnDisk, FileThatCannotBeDeletedRaises) {
  fs::create_directories(Root / "target");
  Touch("target/b.dat");
  fs::path locked = Root / "target/b.dat";
  // Deleting a file needs write permission on its directory, so 0555 is enough for an ordinary
  // user. Root passes over permissions and needs the immutable flag instead.
  bool immutable = geteuid() == 0 && SetImmutable(locked, true);
  if (!immutable) chmod((Root / "target").c_str(), 0555);
  std::error_code ec;
  // A trial deletion shows whether the lock works here. If the file does go, the test is skipped,
  // after the permissions are restored.
  if (fs::remove(locked, ec)) {
    chmod((Root / "target").c_str(), 0755);
    GTEST_SKIP() << "cannot make a file undeletable for this user";
  }
  String message;
  try {
    DeleteDirectoryContents(P("target"), false);
  } catch (const rtl::Exception& e) {
    message = e.Message();
  }
  // Undone before the check: an immutable file or a read-only "target" would keep the temporary
  // directory from being removed, and TearDown restores the permissions of Root alone.
  if (immutable) SetImmutable(locked, false);
  chmod((Root / "target").c_str(), 0755);
  EXPECT_EQ(message, u"Cannot delete file \"" + P("target/b.dat") + u"\".");
}
