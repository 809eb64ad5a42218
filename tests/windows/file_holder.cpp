// file_holder.exe NAME SHARING: a stand-in for the game under Windows. Opens
// NAME for reading and writing with the sharing mode SHARING (none, read,
// read-write or read-write-delete), writes "holding NAME" on standard output
// and keeps the file open until its standard input ends or gives a line.
// Exit 0, or 2 for bad arguments and 1 when the file cannot be opened.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Sharing {
  const char* name;
  DWORD mode;
};

constexpr Sharing kSharings[] = {
    {"none", 0},
    {"read", FILE_SHARE_READ},
    {"read-write", FILE_SHARE_READ | FILE_SHARE_WRITE},
    {"read-write-delete", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: file_holder NAME none|read|read-write|read-write-delete\n");
    return 2;
  }
  const Sharing* sharing = nullptr;
  for (const Sharing& candidate : kSharings) {
    if (std::strcmp(candidate.name, argv[2]) == 0) sharing = &candidate;
  }
  if (sharing == nullptr) {
    std::fprintf(stderr, "file_holder: unknown sharing mode %s\n", argv[2]);
    return 2;
  }
  HANDLE file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, sharing->mode, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "file_holder: cannot open %s (error %lu)\n", argv[1],
                 static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  std::printf("holding %s\n", argv[1]);
  std::fflush(stdout);
  std::getchar();
  CloseHandle(file);
  return 0;
}
