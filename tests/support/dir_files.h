// What the tests ask of the files in a directory: the names that spell a
// file in any letter case, the kind of an entry, and a snapshot of every
// entry with its contents, to compare before and after a run.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

// The names in `dir` that spell `name` in any letter case, sorted.
std::vector<std::string> NamesLike(const std::string& dir, std::string_view name);

// Size of the one entry that spells `name` in any letter case; -1 when none
// does or more than one does.
long long SizeOf(const std::string& dir, std::string_view name);

// Contents of the one file that spells `name` in any letter case; fails the
// test when none does or more than one does.
std::string ContentsOf(const std::string& dir, std::string_view name);

// A regular file, not a link to one.
bool IsRegularFile(const std::string& path);

// Every entry of a directory, name -> what it holds: a file's bytes, a
// link's target after "-> ", kDirectoryMark for a directory. Links are not
// followed and directories not entered.
using DirSnapshot = std::map<std::string, std::string>;
inline constexpr std::string_view kDirectoryMark = "/";
DirSnapshot Snapshot(const std::string& dir);
