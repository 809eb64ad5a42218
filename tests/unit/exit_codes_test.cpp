// The exit codes in one place: the help is written from the table, and the
// manual pages and the operator's guide (docs/running.md) list exactly the
// table's codes.

#include "exit_codes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

// "2-5, 100" -> {2, 3, 4, 5, 100}; a signal's 128 + n counts as 128.
std::set<int> CodesIn(const std::string& text) {
  std::set<int> codes;
  const std::regex item(R"((\d+)(?:\s*-\s*(\d+))?)");
  for (std::sregex_iterator it(text.begin(), text.end(), item), end; it != end; ++it) {
    const int first = std::stoi((*it)[1]);
    const int last = (*it)[2].matched ? std::stoi((*it)[2]) : first;
    for (int code = first; code <= last; ++code) codes.insert(code >= 128 ? 128 : code);
  }
  return codes;
}

std::set<int> TableCodes() {
  std::set<int> codes;
  for (const ExitCodeMeaning& row : kExitCodeMeanings) codes.merge(CodesIn(std::string(row.codes)));
  return codes;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The codes of the tagged paragraphs of the page's EXIT STATUS section.
std::set<int> ManPageCodes(const std::string& page) {
  std::istringstream lines(FileText(page));
  std::set<int> codes;
  std::string line;
  std::string previous;
  bool in_section = false;
  while (std::getline(lines, line)) {
    if (line.rfind(".SH", 0) == 0) in_section = line.find("EXIT STATUS") != std::string::npos;
    if (in_section && previous == ".TP") codes.merge(CodesIn(line));
    previous = line;
  }
  return codes;
}

// The codes of the guide's table of exit codes: the first cells of the rows
// before the first blank line after its heading row.
std::set<int> GuideCodes() {
  std::istringstream lines(FileText(SOURCE_DIR "/docs/running.md"));
  std::set<int> codes;
  std::string line;
  bool in_table = false;
  while (std::getline(lines, line)) {
    if (line.rfind("| Exit code", 0) == 0) in_table = true;
    if (in_table && line.empty()) break;
    if (in_table && line.size() > 2 && std::isdigit(static_cast<unsigned char>(line[2]))) {
      codes.merge(CodesIn(line.substr(2, line.find('|', 2) - 2)));
    }
  }
  return codes;
}

TEST(ExitCodesTest, TheManualPagesAndTheGuideListTheTablesCodes) {
  const std::set<int> table = TableCodes();
  EXPECT_EQ(ManPageCodes(SOURCE_DIR "/man/convert07.1"), table);
  EXPECT_EQ(ManPageCodes(SOURCE_DIR "/man/convertb3.1"), table);
  EXPECT_EQ(GuideCodes(), table);
}

}  // namespace
