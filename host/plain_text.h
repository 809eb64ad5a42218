// Plain text forms every layer shares: a name in upper case (the key of a
// name in any letter case), a path's last component, bytes written as hex.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The letter in upper case; every byte but a-z as it is.
inline char UpperCaseLetter(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The name with a-z in upper case; every other byte as it is.
inline std::string UpperCase(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = UpperCaseLetter(c);
  return upper;
}

// The path's last component: "users.dat" for "dir/users.dat" or
// "dir\users.dat".
inline std::string_view BaseName(std::string_view path) {
  const size_t separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// The bytes as "0x" and two lower-case hex digits each, as setfattr takes a
// value.
inline std::string HexValue(std::string_view value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex = "0x";
  for (char c : value) {
    hex += kDigits[static_cast<uint8_t>(c) >> 4];
    hex += kDigits[static_cast<uint8_t>(c) & 15];
  }
  return hex;
}
