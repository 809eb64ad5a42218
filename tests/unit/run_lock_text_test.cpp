// The run lock's file as text: a whole lock file reads back as it was
// written, and one cut short anywhere, zeroed or added to is no whole lock
// (a run then treats it as torn, never as another run's lock).

#include <gtest/gtest.h>

#include <string>

#include "dos_file.h"

namespace {

DosRunLockOwner AnOwner() {
  DosRunLockOwner owner;
  owner.program = "convertb3 --undo";
  owner.host = "node2";
  owner.pid = 4711;
  owner.since = "2026-12-13T09:46:06Z";
  owner.identity = "linux machine=3d12 boot=0af6 pidns=4026531836 start=118685";
  return owner;
}

TEST(RunLockText, AWholeLockFileReadsBackAsWritten) {
  const DosRunLockOwner owner = AnOwner();
  DosRunLockOwner read;
  ASSERT_TRUE(DosParseRunLockText(DosRunLockText(owner), read));
  EXPECT_EQ(read.program, owner.program);
  EXPECT_EQ(read.host, owner.host);
  EXPECT_EQ(read.pid, owner.pid);
  EXPECT_EQ(read.since, owner.since);
  EXPECT_EQ(read.identity, owner.identity);
}

// What a power cut or a kill leaves of the file: every prefix (the empty
// file included), the whole length read back as zeros, and the unflushed
// tail zeroed.
TEST(RunLockText, EveryCutOrZeroedCopyIsNoWholeLock) {
  const std::string whole = DosRunLockText(AnOwner());
  DosRunLockOwner read;
  for (size_t length = 0; length < whole.size(); ++length) {
    EXPECT_FALSE(DosParseRunLockText(whole.substr(0, length), read)) << "cut at " << length;
  }
  EXPECT_FALSE(DosParseRunLockText(std::string(whole.size(), '\0'), read));
  std::string tail_zeroed = whole;
  for (size_t i = whole.size() / 2; i < whole.size(); ++i) tail_zeroed[i] = '\0';
  EXPECT_FALSE(DosParseRunLockText(tail_zeroed, read));
}

// Text that is no lock file of these programs: a line more or a line twice
// (a field read twice would let another field go missing), no process
// number, or bytes after the last line.
TEST(RunLockText, AnotherTextIsNoWholeLock) {
  const std::string whole = DosRunLockText(AnOwner());
  const size_t host = whole.find("Host: ");
  const size_t since = whole.find("Since: ");
  const size_t since_end = whole.find("\r\n", since) + 2;
  const std::string cases[] = {
      whole + "x",
      whole.substr(0, host) + "Note: mine\r\n" + whole.substr(host),
      // "Host" twice in the place of "Since".
      whole.substr(0, since) + whole.substr(host, whole.find("\r\n", host) + 2 - host) +
          whole.substr(since_end),
      [&] {
        std::string text = whole;
        text.replace(text.find("Process: 4711"), 13, "Process: -1");
        return text;
      }(),
      "Vantrel conversion record\r\n" + whole.substr(whole.find("\r\n") + 2),
  };
  DosRunLockOwner read;
  for (const std::string& text : cases) EXPECT_FALSE(DosParseRunLockText(text, read)) << text;
}

}  // namespace
