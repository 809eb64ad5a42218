// The two programs as the tests see them: where each is built, the release
// it converts, the keys of a run to the end, and the files a run changes.
// Every test that runs a program, or asks what a program converts, takes it
// from here.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "release.h"

struct RecordFileOf {
  std::string name;  // as the program names it
  RecordKind kind;
};

struct Program {
  std::string name;
  std::string path;
  std::string release;  // make_game's name of the release it converts
  Release converts_from;
  std::string sample;                      // its sample game: the folder under sample/
  std::string keys;                        // the keys of a run to the end
  std::vector<RecordFileOf> record_files;  // converted in place, in this order
  std::vector<std::pair<std::string, std::string>> renamed;  // side files: old name, new name
  bool deletes_mil_files;
  std::string kept_folder;  // where a run keeps what it replaces: "OLD07"
};

inline const Program kConvert07 = {"convert07",
                                   CONVERT07_PATH,
                                   "07",
                                   Release::k07,
                                   "game07",
                                   "y",
                                   {{"users.dat", RecordKind::kPlayers},
                                    {"npcs.dat", RecordKind::kPlayers},
                                    {"objects.dat", RecordKind::kObjects}},
                                   {{"news.txt", "news.dat"},
                                    {"ynews.txt", "ynews.dat"},
                                    {"fame.txt", "fame.dat"},
                                    {"comments.txt", "comments.dat"}},
                                   true,
                                   "OLD07"};

// The menu's "C" (convert), then yes to the question.
inline const Program kConvertB3 = {
    "convertb3",
    CONVERTB3_PATH,
    "b3",
    Release::kBeta3,
    "gameb3",
    "cy",
    {{"users.dat", RecordKind::kPlayers}, {"npcs.dat", RecordKind::kPlayers}},
    {{"comments.txt", "comments.dat"}},
    false,
    "OLDB3"};

inline const Program* const kPrograms[] = {&kConvert07, &kConvertB3};
