// The parts of program.h that are the same on every host.

#include "program.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Appends the text's pieces to `out`: a quote ends a path with a backslash,
// and blanks after it separate arguments.
void AppendMended(std::string_view text, std::vector<std::string>& out) {
  const size_t quote = text.find('"');
  if (quote == std::string_view::npos) {
    out.emplace_back(text);
    return;
  }
  out.push_back(std::string(text.substr(0, quote)) + '\\');
  std::string_view rest = text.substr(quote + 1);
  for (;;) {
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    if (rest.empty()) return;
    size_t end = 0;
    while (end < rest.size() && !IsBlank(rest[end]) && rest[end] != '"') ++end;
    if (end < rest.size() && rest[end] == '"') {
      AppendMended(rest, out);  // a second quoted path with a final backslash
      return;
    }
    out.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
}

}  // namespace

std::vector<std::string> EndQuotedPathsAtBackslash(const std::vector<std::string>& arguments) {
  std::vector<std::string> mended;
  for (const std::string& argument : arguments) AppendMended(argument, mended);
  return mended;
}
