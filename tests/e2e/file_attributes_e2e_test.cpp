// A game directory as an operator really keeps it: record files with an
// ACL, extended attributes and set-id bits. A run converts them and the new
// files carry all of it, with exit 0 and nothing to report.

#include <gmock/gmock.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <map>

#include "e2e_helpers.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using Attributes = std::map<std::string, std::string>;

Attributes AttributesOf(const std::string& path) {
  Attributes attributes;
  char names[4096];
  const ssize_t size = listxattr(path.c_str(), names, sizeof names);
  for (ssize_t at = 0; at < size;) {
    const std::string name(names + at);
    char value[4096];
    const ssize_t length = getxattr(path.c_str(), name.c_str(), value, sizeof value);
    if (length >= 0) attributes[name] = std::string(value, static_cast<size_t>(length));
    at += static_cast<ssize_t>(name.size()) + 1;
  }
  return attributes;
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class FileAttributesTest : public ScratchDirTest {};

// The finding, as setfacl and setfattr leave the files: an ACL entry
// and a user attribute on USERS.DAT, a set-gid NPCS.DAT, a set-uid
// OBJECTS.DAT. Before, the run dropped them all and ended with 0.
TEST_F(FileAttributesTest, ConvertedFilesKeepTheirAclAttributesAndSetIdBits) {
  if (geteuid() != 0) GTEST_SKIP() << "set-uid files of another owner need root";
  if (RunShell("command -v setfacl >/dev/null && command -v setfattr >/dev/null") != 0) {
    GTEST_FAIL() << "setfacl or setfattr is missing: run scripts/install-deps.sh";
  }
  const std::string game = dir + "/game";
  MakeGame("07 " + game + " --users 3 --npcs 2 --objects 2");
  const std::string users = game + "/USERS.DAT";
  const std::string npcs = game + "/NPCS.DAT";
  const std::string objects = game + "/OBJECTS.DAT";
  ASSERT_EQ(RunShell("cd " + game +
                     " && chown 1000:1000 USERS.DAT NPCS.DAT OBJECTS.DAT"
                     " && chmod 0660 USERS.DAT && setfacl -m u:2000:r,g:3000:rw USERS.DAT"
                     " && setfattr -n user.backup -v nightly USERS.DAT"
                     " && chmod 2640 NPCS.DAT && chmod 4640 OBJECTS.DAT"),
            0);
  const std::map<std::string, std::pair<mode_t, Attributes>> before = {
      {users, {ModeOf(users), AttributesOf(users)}},
      {npcs, {ModeOf(npcs), AttributesOf(npcs)}},
      {objects, {ModeOf(objects), AttributesOf(objects)}},
  };
  ASSERT_EQ(before.at(users).second.count("system.posix_acl_access"), 1u);
  ASSERT_EQ(before.at(npcs).first, 02640u);
  ASSERT_EQ(before.at(objects).first, 04640u);
  const std::vector<uint8_t> old_users = ReadFileBytes(users);

  PipeRun run = RunWithPipes(ProgramIn(CONVERT07_PATH, game), "y");
  ASSERT_TRUE(run.exit_info.exited) << run.out;
  EXPECT_EQ(run.exit_info.code, 0) << run.out;
  EXPECT_THAT(run.out, Not(HasSubstr("could not keep")));
  EXPECT_NE(ReadFileBytes(users), old_users) << "USERS.DAT was not converted";
  for (const auto& [path, carried] : before) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ModeOf(path), carried.first);
    EXPECT_EQ(AttributesOf(path), carried.second);
  }
  EXPECT_EQ(RunShell("getfacl -cp " + users + " | grep -qx 'user:2000:r--'"), 0);
}

}  // namespace
