#include "shared_folder.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "child_process.h"
#include "scratch.h"

namespace {

constexpr const char* kSftpServer = "/usr/lib/openssh/sftp-server";

bool OnFuse(const std::string& path) {
  struct statfs disk;
  return statfs(path.c_str(), &disk) == 0 && disk.f_type == FUSE_SUPER_MAGIC;
}

// Starts the server and sshfs joined by a socket pair: each one's standard
// input and output are its end. sshfs runs in the foreground (-f), so that
// it is this process's child; the mount is there once statfs says FUSE.
bool Mount(SharedFolder& shared, int which, std::string& problem) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    problem = "no socket pair";
    return false;
  }
  ChildLaunch server;
  server.argv = {kSftpServer};
  server.env = TestEnvironment();
  server.dir = "/";
  server.stdin_fd = ends[0];
  server.stdout_fd = ends[0];
  ChildLaunch client;
  // Passive: SFTP on standard input and output, no ssh. The path is the
  // folder on the "server". -s: one request at a time, in the order the
  // kernel sends them. A killed run's files are closed by the kernel before
  // the rerun starts, but the releases reach sshfs as requests of their own;
  // served out of order, a rerun's unlink of a name still released would be
  // hidden as .fuse_hidden* instead of removed.
  client.argv = {"/usr/bin/sshfs",  "-f", "-s", "-o", "passive", ":" + shared.folder,
                 shared.node[which]};
  client.env = TestEnvironment();
  client.dir = "/";
  client.stdin_fd = ends[1];
  client.stdout_fd = ends[1];
  shared.processes[2 * which] = StartChild(server);
  shared.processes[2 * which + 1] = StartChild(client);
  close(ends[0]);
  close(ends[1]);
  for (int i = 0; i < 500 && !OnFuse(shared.node[which]); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!OnFuse(shared.node[which])) {
    problem = "sshfs did not mount " + shared.node[which];
    return false;
  }
  shared.mounted[which] = true;
  return true;
}

}  // namespace

SharedFolder::SharedFolder() {
  folder = JoinPath(scratch.path, "folder");
  node[0] = JoinPath(scratch.path, "node1");
  node[1] = JoinPath(scratch.path, "node2");
  for (const std::string& path : {folder, node[0], node[1]}) {
    if (mkdir(path.c_str(), 0755) != 0) {
      problem = "cannot make " + path;
      return;
    }
  }
  const int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse < 0) {
    unusable = "/dev/fuse cannot be opened here (a container without FUSE, or not root)";
    return;
  }
  close(fuse);
  if (access("/usr/bin/sshfs", X_OK) != 0 || access(kSftpServer, X_OK) != 0) {
    unusable = "sshfs or the sftp-server is missing: run scripts/install-deps.sh";
    return;
  }
  for (int which = 0; which < 2; ++which) {
    if (!Mount(*this, which, problem)) return;
  }
}

SharedFolder::~SharedFolder() {
  for (int which = 0; which < 2; ++which) {
    if (mounted[which] && RunShell("fusermount -u '" + node[which] + "' >/dev/null 2>&1") != 0) {
      umount2(node[which].c_str(), MNT_DETACH);
    }
  }
  for (pid_t pid : processes) {
    if (pid <= 0) continue;
    kill(pid, SIGTERM);
    ReapChild(pid);
  }
}
