// What the fault tests hold an interrupted run against: a game made by
// make_game and what one uninterrupted run of the program makes of a copy of
// it; and the check that a run to the end after the interruption leaves the
// same.
#pragma once

#include <string>

#include "background_run.h"
#include "dir_files.h"
#include "programs.h"
#include "scratch_dir.h"

// Makes a game of the program's release with side files in `dir`; `options`
// are make_game's besides the release and --side-files.
void MakeProgramGame(const Program& program, const std::string& dir, const std::string& options);

// Makes the game (MakeProgramGame) in `original`, copies it to `clean` and
// runs the program there to the end, which must exit 0. A step that fails
// fails the test and ends the set-up.
void MakeGameAndCleanRun(const Program& program, const std::string& options,
                         const std::string& original, const std::string& clean);

// A game with side files in a scratch directory of its own: the old game,
// what one clean run makes of it, and a name (dir) for the copy a test
// breaks.
struct GameWithCleanRun {
  ScratchDir scratch;
  std::string original = JoinPath(scratch.path, "original");
  std::string clean = JoinPath(scratch.path, "clean");
  std::string dir = JoinPath(scratch.path, "GAME");
  DirSnapshot converted;  // the clean run's files, its record included
};

// Makes the game and its clean run (MakeGameAndCleanRun), 30 users and 20
// NPCs unless `options` say otherwise, and takes the snapshot of the clean
// run's files; the clean run's record must say it finished.
void MakeGameWithCleanRun(const Program& program, GameWithCleanRun& game,
                          const std::string& options = "--users 30 --npcs 20");

// The game a test runs on or breaks in game.dir: the old one, or the clean
// run's converted one.
enum class GameCopy { kOld, kConverted };

// Makes the game with its clean run (MakeGameWithCleanRun) and copies the
// old or the converted game to game.dir.
void PrepareGame(const Program& program, GameWithCleanRun& game, GameCopy copy);

// The rerun of an interrupted run, to its end, in `dir`: it exited 0, the
// record is finished and claims no more than the files show, and the
// directory holds the clean run's files (`clean_with_record`), no more and no
// fewer, each with the clean run's bytes. The record's lines may differ from
// the clean run's by the interrupted run's part.
void ExpectRerunEndsClean(const Program& program, const FinishedRun& rerun, const std::string& dir,
                          const DirSnapshot& clean_with_record);
