// What a converted file takes over from the file it replaces, on real files
// of the build machine's disk: owner and group, the mode with its set-uid,
// set-gid and sticky bits, the ACL and the other extended attributes; and,
// where they cannot be given, the shell command that gives them back, which
// is run here to see that it really does.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dos_file.h"
#include "record_bytes.h"
#include "scratch.h"

namespace {

using ::testing::HasSubstr;

using Attributes = std::map<std::string, std::string>;

// Every extended attribute of the file (root sees them all), by name.
Attributes AttributesOf(const std::string& path) {
  Attributes attributes;
  char names[4096];
  ssize_t size = llistxattr(path.c_str(), names, sizeof names);
  EXPECT_GE(size, 0) << path << ": " << std::strerror(errno);
  for (ssize_t at = 0; at < size;) {
    std::string name(names + at);
    char value[4096];
    ssize_t length = lgetxattr(path.c_str(), name.c_str(), value, sizeof value);
    EXPECT_GE(length, 0) << name;
    attributes[name] = std::string(value, static_cast<size_t>(std::max<ssize_t>(length, 0)));
    at += static_cast<ssize_t>(name.size()) + 1;
  }
  return attributes;
}

void SetAttribute(const std::string& path, const std::string& name, const std::string& value) {
  ASSERT_EQ(setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0), 0)
      << name << ": " << std::strerror(errno);
}

// An access ACL in the kernel's form: version 2, then tag, permissions and
// id of each entry, little-endian.
struct AclEntry {
  uint16_t tag;  // 1 user::, 2 user:id, 4 group::, 8 group:id, 0x10 mask, 0x20 other
  uint16_t permissions;
  uint32_t id;
};
std::string AclValue(const std::vector<AclEntry>& entries) {
  std::string value = {2, 0, 0, 0};
  for (const AclEntry& entry : entries) {
    for (int i = 0; i < 2; ++i) value += static_cast<char>(entry.tag >> (8 * i));
    for (int i = 0; i < 2; ++i) value += static_cast<char>(entry.permissions >> (8 * i));
    for (int i = 0; i < 4; ++i) value += static_cast<char>(entry.id >> (8 * i));
  }
  return value;
}
const uint32_t kNoId = 0xffffffffu;
// rw- for the owner and user 2000, r-- for the group, mask rw-, nothing for
// others. The mode set after it makes the mask its group bits.
const std::string kAcl =
    AclValue({{1, 6, kNoId}, {2, 6, 2000}, {4, 4, kNoId}, {0x10, 6, kNoId}, {0x20, 0, kNoId}});
// A file capability (revision 2, cap_net_bind_service permitted).
const std::string kCapability =
    std::string("\x01\x00\x00\x02\x00\x04\x00\x00", 8) + std::string(12, '\0');

// Everything of a file that the copy must keep.
struct Carried {
  uid_t uid;
  gid_t gid;
  mode_t mode;
  Attributes attributes;
  bool operator==(const Carried&) const = default;
};
void PrintTo(const Carried& carried, std::ostream* out) {
  *out << carried.uid << ":" << carried.gid << " " << std::oct << carried.mode << std::dec;
  for (const auto& [name, value] : carried.attributes)
    *out << " " << name << "(" << value.size() << ")";
}
Carried CarriedBy(const std::string& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return Carried{st.st_uid, st.st_gid, st.st_mode & 07777, AttributesOf(path)};
}

class CarriedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "giving files other owners and attributes needs root";
  }
  ScratchDir scratch_{ScratchDir::kCurrent};
};

// The old file "users.dat" with the given mode and attributes, owned by
// 1000:1000, opened as the conversion opens it, and a fresh "users.tmp".
void Prepare(mode_t mode, const Attributes& attributes, DosFile& from, DosFile& to) {
  WriteFileBytes("users.dat", PatternBytes(100, 3));
  ASSERT_EQ(chown("users.dat", 1000, 1000), 0);
  for (const auto& [name, value] : attributes) SetAttribute("users.dat", name, value);
  ASSERT_EQ(chmod("users.dat", mode), 0);
  ASSERT_EQ(DosOpenExisting(from, "users.dat"), kDosOk);
  ASSERT_EQ(DosCreate(to, "users.tmp"), kDosOk);
}

// As root everything is kept, whatever the file carries; set-uid survives
// the change of owner because the mode comes after it.
TEST_F(CarriedTest, RootKeepsSetIdBitsTheAclAndEveryAttribute) {
  struct Case {
    const char* what;
    mode_t mode;
    Attributes attributes;
  };
  const Case cases[] = {
      {"set-uid", 04640, {}},
      {"set-gid", 02640, {}},
      {"sticky", 01640, {}},
      {"all three, executable", 07750, {}},
      {"an ACL with a named user", 0660, {{"system.posix_acl_access", kAcl}}},
      {"user attributes, one empty, one binary",
       0640,
       {{"user.empty", ""}, {"user.origin", std::string("a\0b\xff", 4)}}},
      {"trusted and security attributes",
       0640,
       {{"trusted.note", "kept"}, {"security.capability", kCapability}}},
      {"everything at once",
       06660,
       {{"system.posix_acl_access", kAcl}, {"user.origin", "bbs"}, {"trusted.note", "x"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DosFile from, to;
    Prepare(c.mode, c.attributes, from, to);
    const Carried wanted = CarriedBy("users.dat");
    ASSERT_EQ(wanted.mode, c.mode);
    std::string repair = "stale";
    EXPECT_EQ(DosCopyOwnerAndMode(from, to, repair), kDosOk);
    EXPECT_EQ(repair, "");
    EXPECT_EQ(CarriedBy("users.tmp"), wanted);
    static_cast<void>(DosClose(from));
    static_cast<void>(DosClose(to));
    unlink("users.tmp");
  }
}

// A directory with a default ACL gives every new file an ACL of its own; the
// converted file must not keep one the old file did not have, nor its mode
// bits.
TEST_F(CarriedTest, AnAclTheDirectoryGaveTheNewFileIsRemoved) {
  const std::string default_acl =
      AclValue({{1, 7, kNoId}, {2, 7, 2000}, {4, 5, kNoId}, {0x10, 7, kNoId}, {0x20, 5, kNoId}});
  SetAttribute(".", "system.posix_acl_default", default_acl);
  DosFile from, to;
  Prepare(0640, {{"user.origin", "bbs"}}, from, to);
  ASSERT_EQ(AttributesOf("users.tmp").count("system.posix_acl_access"), 1u)
      << "the directory's default ACL did not reach the new file";
  std::string repair;
  EXPECT_EQ(DosCopyOwnerAndMode(from, to, repair), kDosOk);
  EXPECT_EQ(repair, "");
  EXPECT_EQ(CarriedBy("users.tmp"), CarriedBy("users.dat"));
  static_cast<void>(DosClose(from));
  static_cast<void>(DosClose(to));
}

// Runs the copy in a child that has become user 1000 (group 1000, no other
// groups) and returns "code|repair".
std::string CopyAsUser1000(DosFile& from, DosFile& to) {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    gid_t none[1] = {1000};
    if (setgroups(1, none) != 0 || setgid(1000) != 0 || setuid(1000) != 0) _exit(3);
    std::string repair;
    const DosResult code = DosCopyOwnerAndMode(from, to, repair);
    const std::string result = std::to_string(code.code()) + "|" + repair;
    ssize_t ignored = write(out[1], result.data(), result.size());
    (void)ignored;
    _exit(0);
  }
  close(out[1]);
  std::string result;
  char buffer[4096];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) result.append(buffer, got);
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not become 1000";
  return result;
}

// A user may neither give root's new file away nor set its attributes: every
// part is refused. The command names each, and run as root under the old
// file's name it gives the converted file exactly what the old one carried.
TEST_F(CarriedTest, WhatCannotBeKeptIsNamedByACommandThatPutsItBack) {
  DosFile from, to;
  Prepare(06640,
          {{"system.posix_acl_access", kAcl},
           {"user.origin", std::string("it's\0bbs", 8)},
           {"user.empty", ""},
           {"security.capability", kCapability}},
          from, to);
  const Carried wanted = CarriedBy("users.dat");
  SetAttribute("users.tmp", "user.stray", "gone");  // one the old file lacks
  ASSERT_EQ(chmod("users.tmp", 0644), 0);

  const std::string result = CopyAsUser1000(from, to);
  ASSERT_EQ(result.substr(0, 2), "0|") << result;
  const std::string repair = result.substr(2);
  EXPECT_EQ(CarriedBy("users.tmp").uid, 0u) << "the user gave the file away";
  for (const char* part :
       {"chown 1000:1000 users.dat; chmod 6640 users.dat",
        "setfacl --set u::rw-,u:2000:rw-,g::r--,m::r--,o::--- users.dat",
        "setfattr -n user.origin -v 0x6974277300626273 users.dat",
        "setfattr -n user.empty users.dat", "setfattr -n security.capability -v 0x01000002",
        "setfattr -x user.stray users.dat"}) {
    EXPECT_THAT(repair, HasSubstr(part)) << part << "\nin: " << repair;
  }
  static_cast<void>(DosClose(from));
  static_cast<void>(DosClose(to));

  // The converted file in the old one's place, then the operator's command.
  ASSERT_EQ(rename("users.tmp", "users.dat"), 0);
  ASSERT_EQ(RunShell("command -v setfacl >/dev/null && command -v setfattr >/dev/null"), 0)
      << "setfacl or setfattr is missing: run scripts/install-deps.sh";
  ASSERT_EQ(RunShell(repair), 0) << repair;
  EXPECT_EQ(CarriedBy("users.dat"), wanted) << repair;
}

// The copy reads the new file's state back instead of trusting the calls: a
// user who owns both files keeps everything but the file capability, which
// needs a capability of its own to set, and only that is named.
TEST_F(CarriedTest, OnlyWhatWasLostIsNamed) {
  DosFile from, to;
  Prepare(0640, {{"user.origin", "bbs"}, {"security.capability", kCapability}}, from, to);
  ASSERT_EQ(chown("users.tmp", 1000, 1000), 0);
  const std::string result = CopyAsUser1000(from, to);
  EXPECT_EQ(result,
            "0|setfattr -n security.capability -v 0x0100000200040000000000000000000000000000 "
            "users.dat");
  EXPECT_EQ(AttributesOf("users.tmp"), (Attributes{{"user.origin", "bbs"}}));
  static_cast<void>(DosClose(from));
  static_cast<void>(DosClose(to));
}

}  // namespace
