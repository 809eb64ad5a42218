// The file layer on Linux: what a converted file keeps of the file it
// replaces (owner, group, mode, extended attributes with the ACL), and the
// shell commands that give back what it could not keep.

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "dos_file.h"
#include "dos_file_posix.h"
#include "plain_text.h"

namespace {

// A name as one word of a shell command line.
std::string ShellQuoted(const std::string& name) {
  if (name.find_first_not_of(
          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._/-") ==
      std::string::npos) {
    return name;
  }
  std::string quoted = "'";
  for (char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The mode bits a converted file keeps: permissions with set-uid, set-gid
// and sticky.
constexpr mode_t kKeptModeBits = 07777;

// One extended attribute of a file: its name ("user.origin",
// "system.posix_acl_access") and its value, byte for byte.
struct ExtendedAttribute {
  std::string name;
  std::string value;
};

const ExtendedAttribute* FindAttribute(const std::vector<ExtendedAttribute>& attributes,
                                       const std::string& name) {
  for (const ExtendedAttribute& attribute : attributes) {
    if (attribute.name == name) return &attribute;
  }
  return nullptr;
}

// The names of the file's extended attributes that this process may see
// (trusted.* only for root). A file system without them has none.
DosResult ListAttributeNames(int fd, std::vector<std::string>& names) {
  names.clear();
  std::string buffer;
  for (;;) {
    ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) return IsUnsupported(errno) ? kDosOk : CodeOfErrno(kDosNaming);
    buffer.resize(static_cast<size_t>(size));
    if (size == 0) return kDosOk;
    size = flistxattr(fd, buffer.data(), buffer.size());
    if (size < 0 && errno == ERANGE) continue;  // grew in between
    if (size < 0) return IsUnsupported(errno) ? kDosOk : CodeOfErrno(kDosNaming);
    buffer.resize(static_cast<size_t>(size));
    break;
  }
  for (size_t at = 0; at < buffer.size();) {
    const size_t end = buffer.find('\0', at);
    const size_t length = (end == std::string::npos ? buffer.size() : end) - at;
    if (length > 0) names.emplace_back(buffer, at, length);
    at += length + 1;
  }
  return kDosOk;
}

// Every extended attribute of the file that this process may read, with its
// value. One that vanishes between the listing and the read is left out.
DosResult ReadExtendedAttributes(int fd, std::vector<ExtendedAttribute>& attributes) {
  attributes.clear();
  std::vector<std::string> names;
  DosResult code = ListAttributeNames(fd, names);
  if (code != kDosOk) return code;
  for (const std::string& name : names) {
    std::string value;
    for (;;) {
      ssize_t size = fgetxattr(fd, name.c_str(), nullptr, 0);
      if (size >= 0) {
        value.resize(static_cast<size_t>(size));
        size = size == 0 ? 0 : fgetxattr(fd, name.c_str(), value.data(), value.size());
      }
      if (size < 0 && errno == ERANGE) continue;
      if (size < 0 && (errno == ENODATA || IsUnsupported(errno))) break;
      if (size < 0) return CodeOfErrno(kDosNaming);
      value.resize(static_cast<size_t>(size));
      attributes.push_back(ExtendedAttribute{name, value});
      break;
    }
  }
  return kDosOk;
}

// An access ACL as setfacl writes it ("u::rw-,u:1000:r--,g::r--,m::r--,o::---"),
// from the kernel's form of system.posix_acl_access: a 4-byte version (2),
// then 8-byte entries of tag, permissions and id, little-endian. Empty when
// the value is not in that form.
std::string AclText(const std::string& value) {
  struct AclTag {
    uint16_t tag;
    const char* prefix;
    bool has_id;
  };
  constexpr AclTag kTags[] = {{0x01, "u:", false}, {0x02, "u:", true},  {0x04, "g:", false},
                              {0x08, "g:", true},  {0x10, "m:", false}, {0x20, "o:", false}};
  auto little = [&value](size_t at, size_t bytes) {
    uint32_t number = 0;
    for (size_t i = 0; i < bytes; ++i) {
      number |= static_cast<uint32_t>(static_cast<uint8_t>(value[at + i])) << (8 * i);
    }
    return number;
  };
  if (value.size() < 4 || (value.size() - 4) % 8 != 0 || little(0, 4) != 2) return "";
  std::string text;
  for (size_t at = 4; at < value.size(); at += 8) {
    const uint32_t tag = little(at, 2);
    const uint32_t permissions = little(at + 2, 2);
    const AclTag* known = nullptr;
    for (const AclTag& candidate : kTags) {
      if (candidate.tag == tag) known = &candidate;
    }
    if (known == nullptr) return "";
    if (!text.empty()) text += ',';
    text += known->prefix;
    if (known->has_id) text += std::to_string(little(at + 4, 4));
    text += ':';
    text += permissions & 4 ? 'r' : '-';
    text += permissions & 2 ? 'w' : '-';
    text += permissions & 1 ? 'x' : '-';
  }
  return text;
}

// The shell commands that give the file under `name` what `wanted` and
// `wanted_attributes` describe, where `got` and `got_attributes` differ:
// chown, then chmod (chown clears set-uid), then setfacl for the ACL,
// setfattr for every other attribute, setfattr -x for one that should not be
// there. Empty when nothing differs.
// `loss` gets the same as facts.
std::string RepairCommand(const std::string& path, const struct stat& wanted,
                          const struct stat& got,
                          const std::vector<ExtendedAttribute>& wanted_attributes,
                          const std::vector<ExtendedAttribute>& got_attributes,
                          DosCarriedLoss& loss) {
  const std::string name = ShellQuoted(path);
  std::vector<std::string> commands;
  loss = DosCarriedLoss{};
  loss.owner = wanted.st_uid;
  loss.group = wanted.st_gid;
  loss.mode = wanted.st_mode & kKeptModeBits;
  if (got.st_uid != wanted.st_uid || got.st_gid != wanted.st_gid ||
      (got.st_mode & kKeptModeBits) != (wanted.st_mode & kKeptModeBits)) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(wanted.st_mode & kKeptModeBits));
    commands.push_back("chown " + std::to_string(wanted.st_uid) + ":" +
                       std::to_string(wanted.st_gid) + " " + name);
    commands.push_back(std::string("chmod ") + mode + " " + name);
  }
  for (const ExtendedAttribute& attribute : wanted_attributes) {
    const ExtendedAttribute* kept = FindAttribute(got_attributes, attribute.name);
    if (kept != nullptr && kept->value == attribute.value) continue;
    const std::string acl =
        attribute.name == "system.posix_acl_access" ? AclText(attribute.value) : "";
    if (!acl.empty()) {
      loss.acl = acl;
    } else {
      loss.attributes.push_back(DosLostAttribute{attribute.name, false, attribute.value});
    }
    if (!acl.empty()) {
      commands.push_back("setfacl --set " + acl + " " + name);
    } else if (attribute.value.empty()) {
      commands.push_back("setfattr -n " + ShellQuoted(attribute.name) + " " + name);
    } else {
      commands.push_back("setfattr -n " + ShellQuoted(attribute.name) + " -v " +
                         HexValue(attribute.value) + " " + name);
    }
  }
  for (const ExtendedAttribute& attribute : got_attributes) {
    if (FindAttribute(wanted_attributes, attribute.name) == nullptr) {
      loss.attributes.push_back(DosLostAttribute{attribute.name, true, ""});
      commands.push_back("setfattr -x " + ShellQuoted(attribute.name) + " " + name);
    }
  }
  loss.lost = !commands.empty();
  std::string repair;
  for (const std::string& command : commands) {
    if (!repair.empty()) repair += "; ";
    repair += command;
  }
  return repair;
}

}  // namespace

// Owner, group and mode first, in this order: a change of owner clears the
// set-uid and set-gid bits (and a file capability), so the mode with those
// bits and the extended attributes come after it. The ACL is an extended
// attribute (system.posix_acl_access) and is copied with the others; the
// mode is set last, and chmod on a file with an ACL sets its mask from the
// group bits, which are the old file's mask. Any call may be refused
// (another owner needs root, a security.* attribute a capability, FAT keeps
// none of these); what counts is the result, compared after.
DosResult DosHostCopyOwnerAndMode(DosFile& from, DosFile& to, std::string& repair,
                                  DosCarriedLoss& loss) {
  repair.clear();
  loss = DosCarriedLoss{};
  if (from.fd < 0 || to.fd < 0) return FileFailure(kIoFileNotOpen, FileCondition::kNotOpen);
  struct stat wanted;
  if (fstat(from.fd, &wanted) != 0) return CodeOfErrno(kDosNaming);
  std::vector<ExtendedAttribute> wanted_attributes;
  DosResult code = ReadExtendedAttributes(from.fd, wanted_attributes);
  if (code != kDosOk) return code;

  if (fchown(to.fd, wanted.st_uid, wanted.st_gid) != 0) {
    // Seen in the result below.
  }
  std::vector<ExtendedAttribute> present;
  code = ReadExtendedAttributes(to.fd, present);
  if (code != kDosOk) return code;
  for (const ExtendedAttribute& attribute : present) {
    // One the old file lacks: an ACL the directory's default ACL gave the
    // new file, for instance.
    if (FindAttribute(wanted_attributes, attribute.name) == nullptr) {
      fremovexattr(to.fd, attribute.name.c_str());
    }
  }
  for (const ExtendedAttribute& attribute : wanted_attributes) {
    fsetxattr(to.fd, attribute.name.c_str(), attribute.value.data(), attribute.value.size(), 0);
  }
  if (fchmod(to.fd, wanted.st_mode & kKeptModeBits) != 0) {
    // Seen in the result below.
  }

  struct stat got;
  if (fstat(to.fd, &got) != 0) return CodeOfErrno(kDosNaming);
  std::vector<ExtendedAttribute> got_attributes;
  code = ReadExtendedAttributes(to.fd, got_attributes);
  if (code != kDosOk) return code;
  repair = RepairCommand(from.path, wanted, got, wanted_attributes, got_attributes, loss);
  return kDosOk;
}

DosResult DosDescribeOwnerAndMode(std::string_view name, DosOwnerAndMode& info) {
  info = DosOwnerAndMode{};
  std::string path;
  DosResult code = DosFindEntry(name, path);
  if (code != kDosOk) return code;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return CodeOfErrno(kDosNaming);
  info.known = true;
  info.owner = st.st_uid;
  info.group = st.st_gid;
  info.mode = st.st_mode & 07777;
  return kDosOk;
}

bool DosOwnerWouldBeKept(std::string_view name, const DosDirectorySnapshot* directory) {
  const std::string path = DosResolveName(name, directory);
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return true;
  if (geteuid() == 0) return true;
  if (st.st_uid != geteuid()) return false;
  if (st.st_gid == getegid()) return true;
  std::vector<gid_t> groups(static_cast<size_t>(std::max(getgroups(0, nullptr), 0)));
  const int count = getgroups(static_cast<int>(groups.size()), groups.data());
  groups.resize(static_cast<size_t>(std::max(count, 0)));
  return std::find(groups.begin(), groups.end(), st.st_gid) != groups.end();
}
