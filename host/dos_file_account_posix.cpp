// The file layer on Linux: the account a run acts as. Run as root in a game
// directory that another user owns (the game's own account, as a careful
// installation has it), the program gives up root for that user's account
// before it opens, makes or changes anything there. Whoever can act as that
// account (a hole in a door game, a shared login) could otherwise plant
// links and swap names while root runs, and reach files root may reach
// anywhere; as the owner, the program may do only what the owner could do
// by hand.

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "dos_file.h"
#include "dos_file_posix.h"

namespace {

// What the user database tells of an account: its name and groups (its own
// first); found false where it has no entry.
struct AccountEntry {
  bool found = false;
  std::string name;
  gid_t own_group = 0;
  std::vector<gid_t> groups;
};

AccountEntry EntryOf(uid_t user) {
  AccountEntry entry;
  std::vector<char> buffer(16384);
  struct passwd record;
  struct passwd* result = nullptr;
  if (getpwuid_r(user, &record, buffer.data(), buffer.size(), &result) != 0 || result == nullptr) {
    return entry;
  }
  entry.found = true;
  entry.name = record.pw_name;
  entry.own_group = record.pw_gid;
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  while (getgrouplist(record.pw_name, record.pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count) + 64);
    count = static_cast<int>(groups.size());
  }
  groups.resize(static_cast<size_t>(count));
  entry.groups = groups;
  return entry;
}

// The process is the user and group alone, real, effective and saved, and
// root cannot be taken back.
bool ActsAsOnly(uid_t user, gid_t group) {
  uid_t real = 0, effective = 0, saved = 0;
  gid_t real_group = 0, effective_group = 0, saved_group = 0;
  if (getresuid(&real, &effective, &saved) != 0 ||
      getresgid(&real_group, &effective_group, &saved_group) != 0) {
    return false;
  }
  if (real != user || effective != user || saved != user || real_group != group ||
      effective_group != group || saved_group != group) {
    return false;
  }
  return setuid(0) != 0;
}

DosResult NotTaken() {
  return FileFailure(kDosAccessDenied, FileCondition::kAccountNotTaken);
}

}  // namespace

DosResult DosActAsDirectoryOwner(DosAccount& account) {
  account = DosAccount{};
  if (geteuid() != 0) return kDosOk;
  struct stat directory;
  if (stat(".", &directory) != 0) return CodeOfErrno(kDosNaming);
  if (directory.st_uid == 0) return kDosOk;
  const uid_t user = directory.st_uid;
  const AccountEntry entry = EntryOf(user);
  const bool member = !entry.found || std::find(entry.groups.begin(), entry.groups.end(),
                                                directory.st_gid) != entry.groups.end();
  const gid_t group = member ? directory.st_gid : entry.own_group;
  // Groups first, then the group, then the user: once the user is not root,
  // neither of the others may be changed any more.
  if (setgroups(entry.groups.size(), entry.groups.data()) != 0) return NotTaken();
  if (setresgid(group, group, group) != 0) return NotTaken();
  if (setresuid(user, user, user) != 0) return NotTaken();
  if (!ActsAsOnly(user, group)) return NotTaken();
  account.taken = true;
  account.user = user;
  account.group = group;
  account.name = entry.name;
  return kDosOk;
}
