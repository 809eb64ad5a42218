// Both programs against failing system calls. A clean run under the tracer
// lists every call the program makes on the game's files; then each call
// site is made to fail in turn, one failure per run, with the error numbers
// that call really gives (a full disk, a quota, an I/O error, a refusal, an
// interrupted call, a file system without the call). After every run:
//  - each record file is there exactly once (in any letter case) and holds
//    either its old bytes or the clean run's result;
//  - each side file is there under exactly one of its names with its bytes
//    unchanged (a deleted .MIL file: at most once);
//  - exit 0 only when the whole directory equals the clean run's, owner,
//    group and mode included; any other end is a non-zero exit with the
//    run-time error report, the end-of-input message (a failing key read)
//    or the owner-and-mode message (exit 68);
//  - the program neither hangs nor dies by a signal.
//
// Sites with many occurrences (a read of every buffer, a directory search
// for each of 200 .MIL names) get an evenly spread sample that includes the
// first and the last. How many runs a site gets: kRunsPerSite below, or the
// environment variable VANTREL_FAULT_RUNS_PER_SITE (the sanitizer build
// sets a smaller default at build time).
//
// Also here: the order that makes a replacement durable, and the owner check
// of a converted file.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "background_run.h"
#include "dir_files.h"
#include "programs.h"
#include "record_claims.h"
#include "scratch.h"
#include "syscall_trace.h"
#include "undo_scenarios.h"

#ifndef VANTREL_FAULT_RUNS_PER_SITE
#define VANTREL_FAULT_RUNS_PER_SITE 8
#endif

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The owner, group and mode the game's files have before a run: not the
// ones a file created by root gets, so that a converted file that fails to
// take them over shows.
constexpr uid_t kGameOwner = 1000;
constexpr gid_t kGameGroup = 1000;
constexpr mode_t kGameMode = 0640;

int RunsPerSite() {
  if (const char* value = std::getenv("VANTREL_FAULT_RUNS_PER_SITE")) {
    int runs = std::atoi(value);
    if (runs > 0) return runs;
  }
  return VANTREL_FAULT_RUNS_PER_SITE;
}

// --- Directories as data ---------------------------------------------------------

// The entries whose name is `name` in any letter case.
std::vector<const EntryState*> Spellings(const DirState& entries, const std::string& name) {
  std::vector<const EntryState*> found;
  for (const auto& [spelling, entry] : entries) {
    if (LowerCase(spelling) == LowerCase(name)) found.push_back(&entry);
  }
  return found;
}

std::string Describe(const DirState& entries) {
  std::string text;
  for (const auto& [spelling, entry] : entries) {
    char line[160];
    std::snprintf(line, sizeof line, "  %s %zu bytes %u:%u %o\n", spelling.c_str(),
                  entry.contents.size(), static_cast<unsigned>(entry.owner),
                  static_cast<unsigned>(entry.group), static_cast<unsigned>(entry.mode));
    text += line;
  }
  return text;
}

// Empties dir and writes the installation into it, each file with the game's
// owner, group and mode.
void Install(const std::string& dir, const DirState& installation) {
  for (const std::string& name : ListDir(dir)) RemoveTree(JoinPath(dir, name));
  for (const auto& [spelling, entry] : installation) {
    std::string path = JoinPath(dir, spelling);
    WriteFileText(path, entry.contents);
    ASSERT_EQ(chown(path.c_str(), kGameOwner, kGameGroup), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), kGameMode), 0) << path;
  }
}

// --- The programs -----------------------------------------------------------------

// An installation, and what a clean run makes of it.
struct Installation {
  std::string what;
  DirState before;
  DirState after;
};

// Reads a game directory made elsewhere (a sample, or make_game's) and
// converts a copy with a clean run.
Installation Prepare(const Program& program, const std::string& what, const std::string& source,
                     const std::string& work) {
  Installation installation;
  installation.what = what;
  installation.before = StateOf(source, kOwnerAndMode);
  Install(work, installation.before);
  installation.before = StateOf(work, kOwnerAndMode);
  TracedRun clean =
      RunTraced({program.path}, work, program.keys, [](const TracedCall&) { return CallAction{}; });
  EXPECT_TRUE(clean.exit.exited && clean.exit.code == 0) << clean.output;
  installation.after = StateOf(work, kOwnerAndMode);
  // The clean run converts every record file and keeps its owner and mode.
  for (const RecordFileOf& file : program.record_files) {
    const std::string& name = file.name;
    std::vector<const EntryState*> old_file = Spellings(installation.before, name);
    std::vector<const EntryState*> new_file = Spellings(installation.after, name);
    EXPECT_EQ(old_file.size(), 1u) << name;
    EXPECT_EQ(new_file.size(), 1u) << name;
    if (old_file.size() != 1 || new_file.size() != 1) continue;
    EXPECT_NE(old_file[0]->contents, new_file[0]->contents) << name;
    EXPECT_EQ(new_file[0]->owner, kGameOwner) << name;
    EXPECT_EQ(new_file[0]->mode, kGameMode) << name;
  }
  return installation;
}

// --- The calls to fail, and how -------------------------------------------------------

struct CallErrors {
  long nr;
  std::vector<int> errors;
};

// The errors each call really gives on a local or network disk. EINTR only
// where a signal can interrupt the call; EINVAL and ENOSYS where a file
// system may lack the call or the flag.
const std::vector<CallErrors>& ErrorsByCall() {
  static const std::vector<CallErrors> table = {
      {SYS_openat, {EACCES, EIO, ENOSPC, EDQUOT, EPERM, EINTR}},
      {SYS_open, {EACCES, EIO, ENOSPC, EDQUOT, EPERM, EINTR}},
      {SYS_read, {EIO, EINTR}},
      {SYS_pread64, {EIO, EINTR}},
      {SYS_readv, {EIO, EINTR}},
      {SYS_write, {EIO, ENOSPC, EDQUOT, EINTR}},
      {SYS_pwrite64, {EIO, ENOSPC, EDQUOT, EINTR}},
      {SYS_writev, {EIO, ENOSPC, EDQUOT, EINTR}},
      {SYS_close, {EIO, EINTR, ENOSPC, EDQUOT}},
      {SYS_newfstatat, {EIO, EACCES}},
      {SYS_faccessat, {EIO, EACCES}},
      {SYS_faccessat2, {EIO, EACCES}},
      {SYS_fstat, {EIO}},
      {SYS_statx, {EIO, EACCES}},
      {SYS_lstat, {EIO, EACCES}},
      {SYS_stat, {EIO, EACCES}},
      {SYS_getdents64, {EIO}},
      {SYS_lseek, {EINVAL}},
      {SYS_fcntl, {EINVAL}},
      {SYS_fadvise64, {EINVAL, ENOSYS}},
      {SYS_sync_file_range, {EIO, ENOSPC, EINVAL, ENOSYS}},
      {SYS_fsync, {EIO, ENOSPC, EDQUOT, EINVAL}},
      {SYS_fdatasync, {EIO, ENOSPC, EDQUOT, EINVAL}},
      {SYS_fchown, {EPERM, EIO}},
      {SYS_fchmod, {EPERM, EIO}},
      {SYS_unlinkat, {EIO, EACCES, EPERM}},
      {SYS_unlink, {EIO, EACCES, EPERM}},
      {SYS_rename, {EIO, EACCES, EPERM, ENOSPC, EDQUOT}},
      {SYS_renameat, {EIO, EACCES, EPERM, ENOSPC, EDQUOT}},
      {SYS_renameat2, {EIO, EACCES, EPERM, ENOSPC, EDQUOT, EINVAL, ENOSYS}},
      {SYS_link, {EPERM, EIO, ENOSPC, EDQUOT, EACCES}},
      {SYS_mkdir, {EIO, EACCES, EPERM, ENOSPC, EDQUOT}},
      {SYS_mkdirat, {EIO, EACCES, EPERM, ENOSPC, EDQUOT}},
      // Not ENOTEMPTY: the folder is removed once empty, and one that is not
      // empty is left on purpose.
      {SYS_rmdir, {EIO, EACCES, EPERM, EBUSY}},
      {SYS_linkat, {EPERM, EIO, ENOSPC, EDQUOT, EACCES}},
      {SYS_ftruncate, {EIO, EPERM}},
      {SYS_ioctl, {ENOTTY, EOPNOTSUPP, EIO}},
      {SYS_flock, {ENOLCK, EINTR}},
  };
  return table;
}

const std::vector<int>* ErrorsFor(uint64_t nr) {
  for (const CallErrors& row : ErrorsByCall()) {
    if (static_cast<uint64_t>(row.nr) == nr) return &row.errors;
  }
  return nullptr;
}

// A call site: one call on one file, e.g. "getdents64 on .", "write on
// users.tmp".
std::string SiteOf(const TracedCall& call) {
  return SyscallName(call.nr) + " on " + LowerCase(call.file);
}

// One planned run: the call (by its place among all calls on files) that
// fails, and how.
struct Injection {
  int call_index;
  uint64_t nr;
  int error;
  std::string site;
};

// Lists the calls of a clean run and plans the runs: for each site, up to
// `per_site` runs spread evenly over its occurrences (the first and the last
// included), cycling through the call's errors; a site with fewer
// occurrences than errors gets a run for each error as far as `per_site`
// allows.
std::vector<Injection> PlanInjections(const std::vector<std::string>& argv, const std::string& keys,
                                      const std::string& dir, int per_site,
                                      std::vector<std::string>& unknown) {
  std::map<std::string, std::vector<std::pair<int, uint64_t>>> sites;  // occurrences
  int index = 0;
  TracedRun learning = RunTraced(argv, dir, keys, [&](const TracedCall& call) {
    sites[SiteOf(call)].push_back({index++, call.nr});
    return CallAction{};
  });
  EXPECT_TRUE(learning.exit.exited && learning.exit.code == 0) << learning.output;
  std::vector<Injection> plan;
  for (const auto& [site, occurrences] : sites) {
    const std::vector<int>* errors = ErrorsFor(occurrences[0].second);
    if (errors == nullptr) {
      unknown.push_back(site);
      continue;
    }
    const int count = static_cast<int>(occurrences.size());
    const int runs = std::min(per_site, std::max(count, static_cast<int>(errors->size())));
    for (int run = 0; run < runs; ++run) {
      const int spread = runs == 1 ? 0 : run * (count - 1) / (runs - 1);
      const auto& occurrence = occurrences[static_cast<size_t>(spread)];
      plan.push_back(Injection{occurrence.first, occurrence.second,
                               (*errors)[static_cast<size_t>(run) % errors->size()], site});
    }
  }
  return plan;
}

// Runs argv in dir with the one failure the injection plans.
TracedRun RunFailing(const std::vector<std::string>& argv, const std::string& keys,
                     const std::string& dir, const Injection& injection) {
  int index = 0;
  return RunTraced(argv, dir, keys, [&](const TracedCall& call) {
    if (index++ != injection.call_index) return CallAction{};
    EXPECT_EQ(call.nr, injection.nr) << "the run took another way before the failure";
    return CallAction{CallAction::kFail, injection.error};
  });
}

// --- The four conditions -------------------------------------------------------

// The run-time error report's code, or -1 when the output holds none.
int ReportedCode(const std::string& output) {
  size_t at = output.find("Runtime error ");
  if (at == std::string::npos || at + 17 > output.size()) return -1;
  return std::atoi(output.substr(at + 14, 3).c_str());
}

void ExpectTheEndExplained(const TracedRun& run);

// Checks one run's directory and end against the installation.
void CheckRun(const Program& program, const Installation& installation, const std::string& dir,
              const TracedRun& run) {
  const DirState now = StateOf(dir, kOwnerAndMode);
  SCOPED_TRACE("directory after the run:\n" + Describe(now) + "output:\n" + run.output);

  for (const RecordFileOf& file : program.record_files) {
    const std::string& name = file.name;
    std::vector<const EntryState*> found = Spellings(now, name);
    ASSERT_EQ(found.size(), 1u) << name << " is not there exactly once";
    const EntryState* old_file = Spellings(installation.before, name)[0];
    const EntryState* new_file = Spellings(installation.after, name)[0];
    EXPECT_TRUE(found[0]->contents == old_file->contents ||
                found[0]->contents == new_file->contents)
        << name << " holds " << found[0]->contents.size() << " bytes, neither the old "
        << old_file->contents.size() << " nor the converted " << new_file->contents.size();
  }
  for (const auto& [old_name, new_name] : program.renamed) {
    std::vector<const EntryState*> was = Spellings(installation.before, old_name);
    if (was.size() != 1) continue;
    std::vector<const EntryState*> found = Spellings(now, old_name);
    for (const EntryState* entry : Spellings(now, new_name)) found.push_back(entry);
    ASSERT_EQ(found.size(), 1u) << old_name << " is not there under exactly one of its names";
    EXPECT_EQ(found[0]->contents, was[0]->contents) << old_name << " changed its bytes";
  }
  if (program.deletes_mil_files) {
    for (const auto& [spelling, entry] : installation.before) {
      if (!LowerCase(spelling).ends_with(".mil")) continue;
      std::vector<const EntryState*> found = Spellings(now, spelling);
      ASSERT_LE(found.size(), 1u) << spelling;
      if (found.size() == 1) {
        EXPECT_EQ(found[0]->contents, entry.contents) << spelling;
      }
    }
  }

  ASSERT_FALSE(run.timed_out) << "the program hung";
  ASSERT_TRUE(run.exit.exited) << "the program died by signal " << run.exit.signal;
  if (run.exit.code == 0) {
    EXPECT_EQ(now, installation.after)
        << "exit 0, but the directory differs from the clean run's:\n"
        << Describe(installation.after);
    return;
  }
  ExpectTheEndExplained(run);
}

// A run that ended with another code than 0 says why: the run-time error
// report with the same code, the end of the key input (1), or the files
// that lost their owner and mode (68).
void ExpectTheEndExplained(const TracedRun& run) {
  const int reported = ReportedCode(run.output);
  if (reported >= 0) {
    EXPECT_EQ(run.exit.code, reported) << "the exit code is not the reported code";
  } else if (run.exit.code == 1) {
    EXPECT_THAT(run.output, HasSubstr("the key input ended"))
        << "exit 1 without the end-of-input message";
  } else if (run.exit.code == 68) {
    EXPECT_THAT(run.output,
                HasSubstr("could not keep its owner, mode or attributes; to put them back, run:"))
        << "exit 68 without the owner-and-mode message";
    EXPECT_THAT(run.output, HasSubstr("chown 1000:1000"));
  } else {
    ADD_FAILURE() << "exit " << run.exit.code << " with no report that explains it";
  }
}

// --- The sweep -----------------------------------------------------------------------

// Carries a plan out: for each injection `one` sets the directory up, runs
// the program with that failure and checks the run. Stops after ten failing
// runs (the rest would repeat them), prints how the runs ended, and returns
// how many call sites the plan reached.
size_t CarryOutPlan(const std::string& what, const std::vector<Injection>& plan,
                    const std::function<TracedRun(const Injection&)>& one) {
  std::map<std::string, int> sites;
  std::map<int, int> exits;
  int failed_runs = 0;
  const ::testing::TestResult& result =
      *::testing::UnitTest::GetInstance()->current_test_info()->result();
  for (const Injection& injection : plan) {
    SCOPED_TRACE(what + ": call " + std::to_string(injection.call_index) + " (" + injection.site +
                 ") fails with " + strerrorname_np(injection.error));
    const int parts_before = result.total_part_count();
    const TracedRun run = one(injection);
    if (result.total_part_count() > parts_before) ++failed_runs;
    ++sites[injection.site];
    ++exits[run.exit.exited ? run.exit.code : -1];
    if (failed_runs >= 10) break;
  }
  std::string ends;
  for (const auto& [code, count] : exits) {
    ends += " " + std::to_string(count) + "x exit " + std::to_string(code);
  }
  std::printf("%s: %zu runs over %zu call sites, %d failing;%s\n", what.c_str(), plan.size(),
              sites.size(), failed_runs, ends.c_str());
  return sites.size();
}

void Sweep(const Program& program, const std::string& what, const std::string& source) {
  if (!TraceSupported()) GTEST_SKIP() << "the tracer knows the system calls of x86-64 only";
  if (geteuid() != 0) GTEST_SKIP() << "giving the game's files another owner needs root";
  ScratchDir scratch{ScratchDir::kCurrent};
  const std::string dir = JoinPath(scratch.path, "GAME");
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  const Installation installation = Prepare(program, what, source, dir);
  ASSERT_FALSE(::testing::Test::HasFailure());

  Install(dir, installation.before);
  std::vector<std::string> unknown;
  const std::vector<Injection> plan =
      PlanInjections({program.path}, program.keys, dir, RunsPerSite(), unknown);
  EXPECT_EQ(unknown, std::vector<std::string>{}) << "calls on files with no errors to give";
  const size_t sites = CarryOutPlan(program.name + " on " + what, plan, [&](const Injection& one) {
    Install(dir, installation.before);
    TracedRun run = RunFailing({program.path}, program.keys, dir, one);
    CheckRun(program, installation, dir, run);
    return run;
  });
  // Every kind of step was reached: the record files, their replacement and
  // the side files.
  EXPECT_GE(sites, 20u);
}

// The sweep on a large game that make_game generates: record files of
// several of the 1 MiB buffers they go through.
void SweepLargeGame(const Program& program, const std::string& what,
                    const std::string& make_game_options) {
  ScratchDir source;
  MakeGame(program.release + " " + source.path + " " + make_game_options);
  Sweep(program, what, source.path);
}

TEST(InjectedFailures, Convert07OnTheSampleInstallation) {
  Sweep(kConvert07, "sample/game07", SAMPLE_DIR "/" + kConvert07.sample);
}

TEST(InjectedFailures, Convert07OnALargeInstallation) {
  SweepLargeGame(kConvert07, "a large 0.07 game",
                 "--users 2000 --npcs 300 --objects 1300 --side-files");
}

TEST(InjectedFailures, ConvertB3OnTheSampleInstallation) {
  Sweep(kConvertB3, "sample/gameb3", SAMPLE_DIR "/" + kConvertB3.sample);
}

TEST(InjectedFailures, ConvertB3OnALargeInstallation) {
  SweepLargeGame(kConvertB3, "a large 0.08 beta 3 game", "--users 2000 --npcs 300 --side-files");
}

// --- An undo ---------------------------------------------------------------------

// The last part of a path, in lower case.
std::string NameIn(const std::string& path) {
  return LowerCase(path.substr(path.rfind('/') + 1));
}

// The path of the one file at the top of `tree` that spells `name`.
std::string TopPath(const DirSnapshot& tree, const std::string& name) {
  for (const auto& [path, contents] : tree) {
    if (path.find('/') == std::string::npos && LowerCase(path) == LowerCase(name)) return path;
  }
  ADD_FAILURE() << name << " is not at the top";
  return name;
}

// The paths in `tree` whose last part spells `name`.
std::vector<std::string> PathsNamed(const DirSnapshot& tree, const std::string& name) {
  std::vector<std::string> paths;
  for (const auto& [path, contents] : tree) {
    if (NameIn(path) == LowerCase(name)) paths.push_back(path);
  }
  return paths;
}

// Checks an undo that a failure stopped: each record file at the top once,
// old or converted, and where converted its old bytes still kept in the
// conversion's folder; each side file under exactly one of its names with
// its bytes; each mail file once, at the top or kept. Exit 0 only with the
// directory as it was before the conversion, the folder gone. `original`
// is the directory before the conversion the undo undoes (an earlier
// conversion's folder in it included), `folder` that conversion's folder.
void CheckStoppedUndo(const Program& program, const DirSnapshot& original,
                      const DirSnapshot& converted, const std::string& folder_name,
                      const std::string& game, const TracedRun& run) {
  const DirSnapshot tree = TreeSnapshot(game);
  std::string listing;
  for (const auto& [path, contents] : tree) {
    listing += "  " + path + " " + std::to_string(contents.size()) + " bytes\n";
  }
  SCOPED_TRACE("files after the undo:\n" + listing + "output:\n" + run.output);
  const std::string folder = LowerCase(folder_name) + "/";
  auto at_top = [](const std::string& path) { return path.find('/') == std::string::npos; };

  for (const RecordFileOf& file : program.record_files) {
    // A record file the game never had (OBJECTS.DAT in a beta-3 game).
    if (std::none_of(original.begin(), original.end(), [&](const auto& entry) {
          return at_top(entry.first) && LowerCase(entry.first) == LowerCase(file.name);
        })) {
      continue;
    }
    const std::string old_bytes = original.at(TopPath(original, file.name));
    const std::string new_bytes = converted.at(TopPath(converted, file.name));
    std::vector<std::string> top;
    bool old_kept = false;
    for (const std::string& path : PathsNamed(tree, file.name)) {
      if (at_top(path)) top.push_back(path);
      if (LowerCase(path).starts_with(folder) && tree.at(path) == old_bytes) old_kept = true;
    }
    ASSERT_EQ(top.size(), 1u) << file.name << " is not at the top exactly once";
    const std::string& now = tree.at(top[0]);
    EXPECT_TRUE(now == old_bytes || now == new_bytes)
        << file.name << " holds " << now.size() << " bytes, neither the old " << old_bytes.size()
        << " nor the converted " << new_bytes.size();
    if (now != old_bytes) {
      EXPECT_TRUE(old_kept) << file.name << "'s old bytes are lost";
    }
  }
  for (const auto& [old_name, new_name] : program.renamed) {
    std::vector<std::string> was = PathsNamed(original, old_name);
    // Only a side file under one of its names before the conversion: a
    // conversion leaves a rename out where both are there.
    if (was.size() != 1 || !PathsNamed(original, new_name).empty()) continue;
    std::vector<std::string> found;
    for (const std::string& name : {old_name, new_name}) {
      for (const std::string& path : PathsNamed(tree, name)) {
        if (at_top(path)) found.push_back(path);
      }
    }
    ASSERT_EQ(found.size(), 1u) << old_name << " is not there under exactly one of its names";
    EXPECT_EQ(tree.at(found[0]), original.at(was[0])) << old_name << " changed its bytes";
  }
  for (const auto& [name, contents] : original) {
    if (!NameIn(name).ends_with(".mil") || !at_top(name)) continue;
    std::vector<std::string> found;
    for (const std::string& path : PathsNamed(tree, name)) {
      if (at_top(path) || LowerCase(path).starts_with(folder)) found.push_back(path);
    }
    ASSERT_EQ(found.size(), 1u) << name << " is not there exactly once, at the top or kept";
    EXPECT_EQ(tree.at(found[0]), contents) << name;
  }

  ASSERT_FALSE(run.timed_out) << "the program hung";
  ASSERT_TRUE(run.exit.exited) << "the program died by signal " << run.exit.signal;
  if (run.exit.code == 0) {
    SCOPED_TRACE("exit 0: the original is back");
    ExpectSameFiles(WithoutRecord(tree), original);
    return;
  }
  ExpectTheEndExplained(run);
}

// The undo made to fail at each of its call sites in turn, then run again
// without a failure: the stopped undo loses nothing, and the second one
// gives back the directory as it was before the conversion, with that
// conversion's folder gone and the record marking it undone.
void SweepUndo(const UndoScenario& scenario) {
  if (!TraceSupported()) GTEST_SKIP() << "the tracer knows the system calls of x86-64 only";
  const Program& program = *scenario.program;
  ScratchDir scratch{ScratchDir::kCurrent};
  const std::string before_dir = JoinPath(scratch.path, "BEFORE");
  const std::string converted_dir = JoinPath(scratch.path, "CONVERTED");
  const std::string game = JoinPath(scratch.path, "GAME");
  ASSERT_NO_FATAL_FAILURE(scenario.make(before_dir, converted_dir));
  const DirSnapshot original = WithoutRecord(TreeSnapshot(before_dir));
  const DirSnapshot converted = TreeSnapshot(converted_dir);

  const std::vector<std::string> undo = {program.path, "--undo"};
  CopyGame(converted_dir, game);
  std::vector<std::string> unknown;
  const std::vector<Injection> plan = PlanInjections(undo, "y", game, RunsPerSite(), unknown);
  EXPECT_EQ(unknown, std::vector<std::string>{}) << "calls on files with no errors to give";
  const size_t sites =
      CarryOutPlan(program.name + " --undo: " + scenario.what, plan, [&](const Injection& one) {
        CopyGame(converted_dir, game);
        TracedRun run = RunFailing(undo, "y", game, one);
        CheckStoppedUndo(program, original, converted, scenario.folder, game, run);
        // An undo that went through despite the failure has marked its
        // conversion undone: run again, it would undo an earlier one.
        if (!RecordIn(Snapshot(game)).conversions.back().undone) {
          const FinishedRun again = RunToEnd(undo, game, "y");
          EXPECT_EQ(again.status, 0) << again.output;
        }
        ExpectSameFiles(WithoutRecord(TreeSnapshot(game)), original);
        EXPECT_FALSE(PathExists(JoinPath(game, scenario.folder)));
        EXPECT_TRUE(RecordIn(Snapshot(game)).conversions.back().undone);
        return run;
      });
  // Every kind of undo step the scenario has was reached.
  EXPECT_GE(sites, scenario.sites);
}

TEST(InjectedFailures, Convert07UndoStoppedAtAnyCallLosesNothingAndEndsWhenRunAgain) {
  SweepUndo(OneConversion(kConvert07));
}

TEST(InjectedFailures, ConvertB3UndoStoppedAtAnyCallLosesNothingAndEndsWhenRunAgain) {
  SweepUndo(OneConversion(kConvertB3));
}

TEST(InjectedFailures, TheUndoOfARestoredBackupConvertedAgainStoppedAtAnyCall) {
  SweepUndo(ConvertedTwice(kConvert07));
  SweepUndo(ConvertedTwice(kConvertB3));
}

TEST(InjectedFailures, TheUndoOfTheLaterOfTwoProgramsStoppedAtAnyCall) {
  SweepUndo(ConvertedByBoth());
}

// --- Durability ----------------------------------------------------------------------

// The replacement of a record file is durable only in this order: the
// temporary file's data reaches the disk (fsync or fdatasync of it), then
// the rename puts it under the data file's name, then the directory is
// flushed so that the rename itself survives a power cut. Where the
// converted records are written into a file without a name, it gets the
// temporary name only once it is flushed: a run cut off before then leaves
// nothing under that name.
TEST(InjectedFailures, EveryReplacementFlushesTheFileBeforeTheRenameAndTheDirectoryAfter) {
  if (!TraceSupported()) GTEST_SKIP() << "the tracer knows the system calls of x86-64 only";
  for (const Program* program : {&kConvert07, &kConvertB3}) {
    SCOPED_TRACE(program->name);
    ScratchDir scratch{ScratchDir::kCurrent};
    const std::string source = SAMPLE_DIR "/" + program->sample;
    for (const auto& [name, contents] : Snapshot(source)) {
      WriteFileText(JoinPath(scratch.path, name), contents);
    }
    // The calls that matter, in order: "flush (unnamed 1)", "name (unnamed
    // 1) users.tmp", "rename users.tmp USERS.DAT", "flush .". A file made
    // without a name is told by the name it is then given.
    std::vector<std::string> steps;
    std::map<std::string, std::string> named;  // "(unnamed 1)" -> "users.tmp"
    TracedRun run =
        RunTraced({program->path}, scratch.path, program->keys, [&](const TracedCall& call) {
          if (call.nr == SYS_fsync || call.nr == SYS_fdatasync) {
            steps.push_back("flush " + LowerCase(call.file));
          } else if (call.nr == SYS_rename || call.nr == SYS_renameat || call.nr == SYS_renameat2) {
            steps.push_back("rename " + LowerCase(call.file) + " " + LowerCase(call.second_file));
          } else if ((call.nr == SYS_link || call.nr == SYS_linkat) &&
                     call.file.starts_with("(unnamed ")) {
            named[call.file] = LowerCase(call.second_file);
            steps.push_back("name " + call.file + " " + LowerCase(call.second_file));
          }
          return CallAction{};
        });
    ASSERT_TRUE(run.exit.exited && run.exit.code == 0) << run.output;
    std::string all;
    for (const std::string& step : steps) all += "  " + step + "\n";
    SCOPED_TRACE("flushes, names and renames:\n" + all);
    for (std::string& step : steps) {
      for (const auto& [unnamed, name] : named) {
        if (step == "flush " + unnamed) step = "flush " + name + " (unnamed)";
      }
    }
    for (const RecordFileOf& file : program->record_files) {
      const std::string& name = file.name;
      const std::string temp = name.substr(0, name.find('.')) + ".tmp";
      auto rename = std::find(steps.begin(), steps.end(), "rename " + temp + " " + name);
      ASSERT_NE(rename, steps.end()) << temp << " never replaced " << name;
      const auto flushed = std::find_if(steps.begin(), rename, [&](const std::string& step) {
        return step == "flush " + temp || step == "flush " + temp + " (unnamed)";
      });
      EXPECT_NE(flushed, rename) << temp << " is not flushed before it replaces " << name;
      // Written without a name: named after its flush, never before.
      const auto naming = std::find_if(steps.begin(), rename, [&](const std::string& step) {
        return step.starts_with("name ") && step.ends_with(" " + temp);
      });
      if (naming != rename) {
        EXPECT_EQ(*flushed, "flush " + temp + " (unnamed)");
        EXPECT_LT(flushed, naming) << temp << " is named before its records are flushed";
      }
      // Before any later rename: each replacement is made durable by itself.
      auto next_rename = std::find_if(rename + 1, steps.end(), [](const std::string& step) {
        return step.starts_with("rename ");
      });
      EXPECT_NE(std::find(rename, next_rename, "flush ."), next_rename)
          << "the directory is not flushed after " << temp << " replaced " << name;
    }
    // Where the disk offers files without a name, the records are written
    // into one.
    const int unnamed = open(scratch.path.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
      close(unnamed);
      EXPECT_EQ(named.size(), program->record_files.size());
    }
  }
}

// --- Owner and mode --------------------------------------------------------------------

// As root the change of owner never fails by itself; here it is made to
// fail. The conversion still goes through, and the run ends by naming the
// file and the command that repairs it, with exit code 68.
TEST(InjectedFailures, AConvertedFileThatCannotKeepItsOwnerIsNamedWithItsRepairAndExit68) {
  if (!TraceSupported()) GTEST_SKIP() << "the tracer knows the system calls of x86-64 only";
  if (geteuid() != 0) GTEST_SKIP() << "giving the game's files another owner needs root";
  ScratchDir scratch{ScratchDir::kCurrent};
  Install(scratch.path, StateOf(SAMPLE_DIR "/" + kConvertB3.sample, kContentsOnly));
  TracedRun run =
      RunTraced({kConvertB3.path}, scratch.path, kConvertB3.keys, [&](const TracedCall& call) {
        if (call.nr == SYS_fchown && OnTemporaryFile(call, "npcs.tmp", 2)) {
          return CallAction{CallAction::kFail, EPERM};
        }
        return CallAction{};
      });
  ASSERT_TRUE(run.exit.exited) << run.output;
  EXPECT_EQ(run.exit.code, 68) << run.output;
  const size_t success = run.output.find("Conversion Successful!");
  const size_t named = run.output.find(
      "NPCS.DAT could not keep its owner, mode or attributes; to put them back, run:");
  EXPECT_NE(success, std::string::npos) << run.output;
  EXPECT_NE(named, std::string::npos) << run.output;
  EXPECT_LT(success, named) << "the message comes after the normal end";
  EXPECT_THAT(run.output, HasSubstr("chown 1000:1000 NPCS.DAT; chmod 640 NPCS.DAT"));
  EXPECT_THAT(run.output, Not(HasSubstr("USERS.DAT could not keep")));

  struct stat st;
  ASSERT_EQ(stat(JoinPath(scratch.path, "NPCS.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);  // the file is converted, under root
  ASSERT_EQ(stat(JoinPath(scratch.path, "USERS.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kGameOwner);

  // The record holds the facts, and --check shows the command the program
  // makes of them; a command written into the line makes the record damaged.
  const std::string record_path = JoinPath(scratch.path, "CONVERT.LOG");
  const std::string record = ReadFileText(record_path);
  EXPECT_THAT(record, HasSubstr("\r\nOwner not kept: NPCS.DAT wanted 1000:1000 0640\r\n"));
  const FinishedRun check = RunToEnd({kConvertB3.path, "--check"}, scratch.path, "");
  EXPECT_EQ(check.status, 68) << check.output;
  EXPECT_THAT(check.output, HasSubstr("    chown 1000:1000 NPCS.DAT; chmod 640 NPCS.DAT\r\n"));
  std::string edited = record;
  const std::string facts = "NPCS.DAT wanted 1000:1000 0640";
  edited.insert(edited.find(facts) + facts.size(), "; chmod 4755 NPCS.DAT");
  WriteFileText(record_path, edited);
  const FinishedRun damaged = RunToEnd({kConvertB3.path}, scratch.path, kConvertB3.keys);
  EXPECT_EQ(damaged.status, 65) << damaged.output;
  EXPECT_THAT(damaged.output, Not(HasSubstr("chmod 4755")));
}

// A run that stops with a run-time error after a file was converted without
// its owner still names that file and its repair, before the report, which
// stays the last line; the exit code is the report's. Here USERS.DAT loses
// its owner and the missing OBJECTS.DAT then stops convert07 with 002.
TEST(InjectedFailures, ARunTimeErrorStopStillNamesTheFilesThatLostTheirOwner) {
  if (!TraceSupported()) GTEST_SKIP() << "the tracer knows the system calls of x86-64 only";
  if (geteuid() != 0) GTEST_SKIP() << "giving the game's files another owner needs root";
  ScratchDir scratch{ScratchDir::kCurrent};
  Install(scratch.path, StateOf(SAMPLE_DIR "/game07", kContentsOnly));
  ASSERT_EQ(unlink(JoinPath(scratch.path, "OBJECTS.DAT").c_str()), 0);
  TracedRun run = RunTraced({CONVERT07_PATH}, scratch.path, "y", [&](const TracedCall& call) {
    if (call.nr == SYS_fchown && OnTemporaryFile(call, "users.tmp", 1)) {
      return CallAction{CallAction::kFail, EPERM};
    }
    return CallAction{};
  });
  ASSERT_TRUE(run.exit.exited) << run.output;
  EXPECT_EQ(run.exit.code, 2) << run.output;
  const size_t named = run.output.find(
      "USERS.DAT could not keep its owner, mode or attributes; to put them back, run:");
  const size_t repair = run.output.find("  chown 1000:1000 USERS.DAT; chmod 640 USERS.DAT");
  const size_t report = run.output.find("Runtime error 002 at open of objects.dat: no such file.");
  ASSERT_NE(named, std::string::npos) << run.output;
  ASSERT_NE(repair, std::string::npos) << run.output;
  ASSERT_NE(report, std::string::npos) << run.output;
  EXPECT_LT(named, repair);
  EXPECT_LT(repair, report);
  EXPECT_TRUE(run.output.ends_with("Runtime error 002 at open of objects.dat: no such file.\n"))
      << run.output;
  EXPECT_THAT(run.output, Not(HasSubstr("NPCS.DAT could not keep")));
}

}  // namespace
