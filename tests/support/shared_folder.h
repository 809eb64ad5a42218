// One folder mounted twice through FUSE, as two machines that share a
// drive see it: sshfs in its passive mode, each mount talking SFTP over a
// socket pair to an sftp-server of its own (no sshd, no network, no key).
// Like a network drive, the two mounts keep no flock in common and refuse a
// rename that must not replace (RENAME_NOREPLACE); a file has hard links,
// but sshfs tells neither their count nor one inode number for them.
#pragma once

#include <sys/types.h>

#include <string>

#include "scratch_dir.h"

struct SharedFolder {
  SharedFolder();
  ~SharedFolder();
  SharedFolder(const SharedFolder&) = delete;
  SharedFolder& operator=(const SharedFolder&) = delete;

  ScratchDir scratch;    // the folder and the two mount points, removed after the unmounts
  std::string folder;    // the folder itself, as the server's disk holds it
  std::string node[2];   // its two mounts
  std::string unusable;  // why the mounts cannot be had on this machine (the test is skipped)
  std::string problem;   // what failed that should not
  pid_t processes[4] = {-1, -1, -1, -1};  // each mount's sftp-server and sshfs
  bool mounted[2] = {false, false};
};
