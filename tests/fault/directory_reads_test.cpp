// How often each program reads the game directory's entries, counted on the
// sample game under the tracer: a look reads the directory once and finds
// every name it asks about in what it read. A listing is counted once,
// however many getdents64 calls it takes, from its first read of a
// descriptor of the game directory until that descriptor is closed.

#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <set>
#include <string>
#include <vector>

#include "programs.h"
#include "scratch.h"
#include "syscall_trace.h"

namespace {

// The listings of the game directory a traced run makes before it reads
// the answer to its question, its last key (its look; all of them where it
// asks none), and after.
struct Listings {
  int before_answer = 0;
  int after_answer = 0;
  int Total() const { return before_answer + after_answer; }
};

Listings CountListings(const std::vector<std::string>& argv, const std::string& dir,
                       const std::string& keys, int& exit_code) {
  Listings listings;
  std::set<uint64_t> reading;  // descriptors of the game directory being listed
  size_t keys_read = 0;        // a key a read
  const TracedRun run = RunTraced(argv, dir, keys, [&](const TracedCall& call) {
    if (call.file == "<keys>" && call.nr == SYS_read) ++keys_read;
    if ((call.nr == SYS_getdents64 || call.nr == SYS_getdents) && call.file == "." &&
        reading.insert(call.args[0]).second) {
      ++(keys_read < keys.size() ? listings.before_answer : listings.after_answer);
    }
    if (call.nr == SYS_close) reading.erase(call.args[0]);
    return CallAction{};
  });
  EXPECT_FALSE(run.timed_out) << run.output;
  exit_code = run.exit.code;
  return listings;
}

// --check and --check --undo read the directory at most 3 times, and so
// does the look of a run and of an undo before the question.
TEST(DirectoryReads, ALookReadsTheGameDirectoryAtMostThreeTimes) {
  if (!TraceSupported()) GTEST_SKIP() << "the tracer knows the system calls of x86-64 only";
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    ScratchDir scratch;
    const std::string game = JoinPath(scratch.path, "game");
    CopyGame(std::string(SAMPLE_DIR) + "/" + program->sample, game);
    int code = -1;
    const auto expect_look = [](const char* what, int listings) {
      EXPECT_GE(listings, 1) << what;
      EXPECT_LE(listings, 3) << what;
    };

    const Listings check = CountListings({program->path, "--check"}, game, "", code);
    EXPECT_EQ(code, 0);
    expect_look("--check", check.Total());

    const Listings run = CountListings({program->path}, game, program->keys, code);
    EXPECT_EQ(code, 0);
    expect_look("the run's look", run.before_answer);

    const Listings check_undo = CountListings({program->path, "--check", "--undo"}, game, "", code);
    EXPECT_EQ(code, 0);
    expect_look("--check --undo", check_undo.Total());

    const Listings undo = CountListings({program->path, "--undo"}, game, "y", code);
    EXPECT_EQ(code, 0);
    expect_look("the undo's look", undo.before_answer);
  }
}

}  // namespace
