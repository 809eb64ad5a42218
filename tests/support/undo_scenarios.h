// Games as an undo finds them, for the sweeps that stop an undo at every
// call: one conversion, a restored backup converted again, and a game
// converted by both programs.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "programs.h"

// `before`: the directory before the conversion the undo undoes;
// `converted`: after it; `folder`: that conversion's kept folder.
struct UndoScenario {
  const Program* program;  // the one that undoes
  std::string what;
  // Makes the game in `before` and `converted` (fails the test where a
  // conversion does not go through).
  std::function<void(const std::string& before, const std::string& converted)> make;
  std::string folder;
  size_t sites;  // the call sites its undo has at least
};

UndoScenario OneConversion(const Program& program);
// A backup put back over the converted game (the game played in between)
// and converted again: the undo undoes the second conversion.
UndoScenario ConvertedTwice(const Program& program);
// A beta-3 game with the 0.07 news file, converted by convertb3 and then
// by convert07: convert07 undoes its own conversion.
UndoScenario ConvertedByBoth();
