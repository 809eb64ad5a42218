// The record of the conversion as the programs read and write it: line
// ends as copies leave them, what is damaged and never taken for no record,
// the size and checksum a done line vouches for, the time written, and the
// appends (whatever the umask, to an append-only record) with the look that
// predicts them.

#include "conversion_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "dos_file.h"
#include "scratch.h"

namespace {

using ::testing::HasSubstr;

// A std::string copy of kConversionRecordName, so stat can take it through c_str() and
// DosResolveName can take it as the name to look up.
const std::string kRecord(kConversionRecordName);

// A finished run's record, its lines ended by `end`.
std::string FinishedRecord(const std::string& end) {
  // Heading, program and start lines, then a convert step whose done line gives size and CRC-32C
  // and a rename step whose done line gives neither, then a finished line; the parse test reads
  // done.front() as the convert step, 15312 bytes with checksum 0x5d1c3a0f.
  return "Vantrel conversion record" + end + "Program: convert07 0.8.0" + end +
         "Started: 2026-12-13T09:46:06Z" + end + "Intent: convert USERS.DAT 14592 -> 15312" + end +
         "Done: convert USERS.DAT 15312 bytes, CRC-32C 5d1c3a0f" + end +
         "Intent: rename NEWS.TXT NEWS.DAT" + end + "Done: rename NEWS.TXT NEWS.DAT" + end +
         "Finished: 2026-12-13T09:46:07Z" + end;
}

// The keys of a conversion's step lines, in order.
std::vector<std::string> Keys(const std::vector<RecordedStep>& lines) {
  // Only the key of each step is kept, so comparing two lists ignores sizes and checksums; an
  // empty list gives an empty vector.
  std::vector<std::string> keys;
  for (const RecordedStep& line : lines) keys.push_back(line.key);
  return keys;
}

// UTF-16LE with its byte-order mark, as some editors save a text file.
std::string Utf16(const std::string& text) {
  // The mark FF FE comes first, then each char is followed by a zero byte, so "AB" becomes six
  // bytes; this is only right for ASCII text, which every caller passes.
  std::string bytes = "\xFF\xFE";
  for (char c : text) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

TEST(ConversionRecordParse, LineEndsAsCopiesLeaveThemAndWhatIsDamaged) {
  // damaged_line is 0 unless the state is kDamaged, and otherwise counts lines from 1: "a lone CR
  // inside an LF line" expects 2 because the heading reads fine and the CR sits in the second
  // line.
  struct Case {
    const char* what;
    std::string bytes;
    RecordState state;
    int64_t damaged_line;
    bool torn;
  };
  const std::string crlf = FinishedRecord("\r\n");
  const std::string lf = FinishedRecord("\n");
  // An empty file, a cut heading and zeros where the first write went all read as no record, with
  // torn set in every case but the empty one. Foreign text, zeros before text, UTF-16, lone CR and
  // CR CR LF endings read as damaged. LF and CR LF lines may be mixed in one record. A cut last
  // line leaves a part-way record with torn set, but a following Torn line clears it.
  const Case cases[] = {
      {"CR LF, as written", crlf, RecordState::kFinished, 0, false},
      {"LF alone, as a copy converted it", lf, RecordState::kFinished, 0, false},
      {"LF lines, then CR LF lines a later run added",
       "Vantrel conversion record\nProgram: convert07 0.8.0\nStarted: 2026-12-13T09:46:06Z\n"
       "Program: convert07 0.8.0\r\nStarted: 2026-12-13T10:00:00Z\r\n"
       "Finished: 2026-12-13T10:00:01Z\r\n",
       RecordState::kFinished, 0, false},
      {"LF lines with a cut-off last line", "Vantrel conversion record\nProgram: conv",
       RecordState::kPartWay, 0, true},
      {"LF lines, a cut-off line marked",
       "Vantrel conversion record\nProgram: conv\r\nTorn: "
       "the line above was cut off and is ignored\r\nProgram: convert07 0.8.0\r\n",
       RecordState::kPartWay, 0, false},
      {"an empty file: a run's first write never reached the disk", "", RecordState::kNone, 0,
       false},
      {"the heading cut off", "Vantrel conv", RecordState::kNone, 0, true},
      {"zeros where the first write was", std::string(70, '\0'), RecordState::kNone, 0, true},
      {"the heading cut off, then zeros", "Vantrel conv" + std::string(50, '\0'),
       RecordState::kNone, 0, true},
      {"other text, then zeros", "backup" + std::string(50, '\0'), RecordState::kDamaged, 1, false},
      {"zeros, then text", std::string(8, '\0') + "Vantrel conv", RecordState::kDamaged, 1, false},
      {"the heading without its LF", "Vantrel conversion record\r", RecordState::kNone, 0, true},
      {"UTF-16 with a byte-order mark", Utf16(lf), RecordState::kDamaged, 1, false},
      {"UTF-16 with a byte-order mark, CR LF", Utf16(crlf), RecordState::kDamaged, 1, false},
      {"UTF-16 heading without a line end", Utf16("Vantrel conversion record"),
       RecordState::kDamaged, 1, false},
      {"CR alone", "Vantrel conversion record\rProgram: convert07 0.8.0\r", RecordState::kDamaged,
       1, false},
      {"CR CR LF", "Vantrel conversion record\r\r\nProgram: convert07 0.8.0\r\r\n",
       RecordState::kDamaged, 1, false},
      {"other text without a line end", "backup list", RecordState::kDamaged, 1, false},
      {"a lone CR inside an LF line", "Vantrel conversion record\nProgram: convert07\r0.8.0\n",
       RecordState::kDamaged, 2, false},
  };
  // Each expectation streams c.what, so a failure names its case.
  for (const Case& c : cases) {
    const ConversionRecord record = ParseConversionRecord(c.bytes);
    EXPECT_EQ(record.state, c.state) << c.what;
    EXPECT_EQ(record.damaged_line, c.damaged_line) << c.what;
    // torn_tail is not checked for damaged records, so the torn field of those cases is never
    // read.
    if (c.state != RecordState::kDamaged) {
      EXPECT_EQ(record.torn_tail, c.torn) << c.what;
    }
  }
  // Both line ends read to the same record.
  const Conversion from_crlf = ParseConversionRecord(crlf).Current();
  const Conversion from_lf = ParseConversionRecord(lf).Current();
  EXPECT_EQ(from_lf.program, from_crlf.program);
  EXPECT_EQ(from_lf.started, from_crlf.started);
  EXPECT_EQ(from_lf.finished, from_crlf.finished);
  EXPECT_EQ(Keys(from_lf.intents), Keys(from_crlf.intents));
  EXPECT_EQ(Keys(from_lf.done), Keys(from_crlf.done));
  EXPECT_EQ(from_crlf.done.front().key, "convert USERS.DAT");
  EXPECT_EQ(from_crlf.done.front().size, 15312);
  EXPECT_EQ(from_crlf.done.front().checksum, 0x5d1c3a0fu);
}

// What the record vouches for under a record file's name: the size after
// its step and, from a done line that gives it, the CRC-32.
TEST(ConversionRecordParse, TheSizeAndChecksumEachStepLeft) {
  // lines follows the heading and program line with no Started or Finished line, and every case
  // must read as part-way (checked below) before its step is looked up.
  struct Case {
    const char* what;
    std::string lines;  // after the heading and the program
    const char* key;
    bool size_known;
    int64_t size_after;
    bool checksum_known;
    uint32_t checksum;
  };
  // The size comes from a done line that states one, else from the "-> N" of the intent. The
  // checksum comes only from a done line that gives it. A later pair for the same key replaces an
  // earlier one (2552 and 0xffff win). Keys must match whole, so the prefix "convert USERS.DA"
  // finds nothing.
  const Case cases[] = {
      {"a done line with size and checksum",
       "Intent: convert USERS.DAT 14592 -> 15312\r\n"
       "Done: convert USERS.DAT 15312 bytes, CRC-32C 5d1c3a0f\r\n",
       "convert USERS.DAT", true, 15312, true, 0x5d1c3a0f},
      {"an older done line: the intent's size",
       "Intent: convert USERS.DAT 14592 -> 15312\r\n"
       "Done: convert USERS.DAT\r\n",
       "convert USERS.DAT", true, 15312, false, 0},
      {"found done: the intent's size",
       "Intent: convert NPCS.DAT 30400 -> 31900\r\n"
       "Done: convert NPCS.DAT (found done)\r\n",
       "convert NPCS.DAT", true, 31900, false, 0},
      {"announced, not done", "Intent: convert NPCS.DAT 30400 -> 31900\r\n", "convert NPCS.DAT",
       true, 31900, false, 0},
      {"the last of two runs counts",
       "Intent: convert USERS.DAT 14592 -> 15312\r\n"
       "Done: convert USERS.DAT 15312 bytes, CRC-32C 5d1c3a0f\r\n"
       "Note: USERS.DAT holds 0.07 records again: converted again\r\n"
       "Intent: convert USERS.DAT 2432 -> 2552\r\n"
       "Done: convert USERS.DAT 2552 bytes, CRC-32C 0000ffff\r\n",
       "convert USERS.DAT", true, 2552, true, 0xffff},
      {"another file's lines",
       "Intent: convert USERS.DAT 14592 -> 15312\r\n"
       "Done: convert USERS.DAT 15312 bytes, CRC-32C 5d1c3a0f\r\n",
       "convert USERS.DA", false, 0, false, 0},
      {"no line of the step", "Intent: rename NEWS.TXT NEWS.DAT\r\n", "convert USERS.DAT", false, 0,
       false, 0},
  };
  // The ASSERT stops a case whose record did not parse as expected, before RecordedFileAfter reads
  // from it.
  for (const Case& c : cases) {
    const ConversionRecord record = ParseConversionRecord(
        "Vantrel conversion record\r\nProgram: convert07 0.8.0\r\n" + c.lines);
    ASSERT_EQ(record.state, RecordState::kPartWay) << c.what;
    // For an unknown step, size_after and checksum are compared as well, so the fields that are
    // not known must come back as zero.
    const RecordedFile file = RecordedFileAfter(record.Current(), c.key);
    EXPECT_EQ(file.size_known, c.size_known) << c.what;
    EXPECT_EQ(file.size_after, c.size_after) << c.what;
    EXPECT_EQ(file.checksum_known, c.checksum_known) << c.what;
    EXPECT_EQ(file.checksum, c.checksum) << c.what;
  }
  // The line the programs write reads back.
  const std::string line = RecordFileDoneLine("convert OBJECTS.DAT", 35680, 0x0a0b0c0d);
  EXPECT_EQ(line, "Done: convert OBJECTS.DAT 35680 bytes, CRC-32C 0a0b0c0d");
  const RecordedFile back = RecordedFileAfter(
      ParseConversionRecord("Vantrel conversion record\r\nProgram: convert07 0.8.0\r\n" + line +
                            "\r\n")
          .Current(),
      "convert OBJECTS.DAT");
  EXPECT_TRUE(back.size_known && back.checksum_known);
  EXPECT_EQ(back.size_after, 35680);
  EXPECT_EQ(back.checksum, 0x0a0b0c0du);
}

// Sets or clears SOURCE_DATE_EPOCH for the length of a scope.
class SourceDateEpoch {
 public:
  // The earlier value is saved before anything changes; a null value unsets the variable rather
  // than setting it empty, and setenv's last argument 1 overwrites any value already there.
  explicit SourceDateEpoch(const char* value) {
    if (const char* before = std::getenv("SOURCE_DATE_EPOCH")) before_ = before;
    if (value != nullptr) {
      setenv("SOURCE_DATE_EPOCH", value, 1);
    } else {
      unsetenv("SOURCE_DATE_EPOCH");
    }
  }
  // Restores the saved value, or unsets the variable when it had none at construction; copying is
  // deleted so that no two objects restore the same saved value.
  ~SourceDateEpoch() {
    if (before_) {
      setenv("SOURCE_DATE_EPOCH", before_->c_str(), 1);
    } else {
      unsetenv("SOURCE_DATE_EPOCH");
    }
  }
  SourceDateEpoch(const SourceDateEpoch&) = delete;
  SourceDateEpoch& operator=(const SourceDateEpoch&) = delete;

 private:
  std::optional<std::string> before_;
};

// Reads the record time with SOURCE_DATE_EPOCH unset, so the result comes from the clock; the
// earlier setting returns when `none` goes out of scope.
std::string ClockTime() {
  SourceDateEpoch none(nullptr);
  return ConversionRecordTime();
}

// A SOURCE_DATE_EPOCH in range gives its moment; one past 9999-12-31 or one
// that is no count of seconds is ignored and the clock read (the times are
// ISO 8601 in UTC, so their order is their text's order).
TEST(ConversionRecordTime, SourceDateEpochInRangeOrTheClock) {
  struct Case {
    const char* value;
    const char* time;  // nullptr: the clock's
  };
  // "253402300799" is the last second accepted. One second past it, a negative, an empty string, a
  // trailing space and exponent notation all fall back to the clock, as do a value that fits in
  // int64_t but is past the range and a 22-digit value that does not fit at all.
  const Case cases[] = {
      {"0", "1970-01-01T00:00:00Z"},
      {"1765619166", "2025-12-13T09:46:06Z"},
      {"253402300799", "9999-12-31T23:59:59Z"},
      {"253402300800", nullptr},
      {"999999999999999999", nullptr},
      {"9999999999999999999999", nullptr},
      {"-1", nullptr},
      {"", nullptr},
      {"12 ", nullptr},
      {"1e9", nullptr},
  };
  // The variable's time is read between two clock readings with the variable unset. The inner
  // scope restores it before `after` is read. A clock result is checked only for its order among
  // these times and its 20-character length.
  for (const Case& c : cases) {
    const std::string before = ClockTime();
    std::string time;
    {
      SourceDateEpoch epoch(c.value);
      time = ConversionRecordTime();
    }
    const std::string after = ClockTime();
    if (c.time != nullptr) {
      EXPECT_EQ(time, c.time) << c.value;
    } else {
      EXPECT_LE(before, time) << c.value;
      EXPECT_LE(time, after) << c.value;
      EXPECT_EQ(time.size(), 20u) << c.value;
    }
  }
}

class ConversionRecordWrite : public ::testing::Test {
 protected:
  ScratchDir scratch_{ScratchDir::kCurrent};
};

// Two runs' lines, added under a umask that takes every write bit: the
// record the first line created stays writable by its owner, and reads back
// whole.
TEST_F(ConversionRecordWrite, TheCreatedRecordIsWritableWhateverTheUmask) {
  // The mask 0277 takes owner write along with every group and other bit, 0222 takes every write
  // bit, and 0022 is the usual mask. Each mask gets its own case_dir, so the first
  // BeginConversionRecord creates a fresh record under that mask.
  for (mode_t mask : {mode_t{0277}, mode_t{0222}, mode_t{0022}}) {
    SCOPED_TRACE(mask);
    ScratchDir case_dir{ScratchDir::kCurrent};
    // The old mask is restored before the ASSERT on stat; the EXPECT lines above do not return
    // early.
    const mode_t before = umask(mask);
    EXPECT_EQ(BeginConversionRecord(ReadConversionRecord(), "convert07", false), kDosOk);
    EXPECT_EQ(AppendRecordLine("Intent: rename NEWS.TXT NEWS.DAT"), kDosOk);
    EXPECT_EQ(AppendRecordLine("Done: rename NEWS.TXT NEWS.DAT"), kDosOk);
    // The second run appends to the file the first run created under the same mask, so the write
    // fails unless the owner can still write it.
    EXPECT_EQ(BeginConversionRecord(ReadConversionRecord(), "convert07", false), kDosOk);
    EXPECT_EQ(AppendRecordLine("Finished: 2026-12-13T09:46:07Z"), kDosOk);
    umask(before);
    struct stat st;
    ASSERT_EQ(stat(kRecord.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    // Only the group and other bits are tested here, so owner write may be given even when the
    // mask holds S_IWUSR.
    EXPECT_EQ(st.st_mode & 0077 & mask, 0u);  // nothing the umask takes is given
    EXPECT_EQ(ConversionRecordWriteCode(), kDosOk);
    const ConversionRecord record = ReadConversionRecord();
    EXPECT_EQ(record.state, RecordState::kFinished);
    // After a second Begin, Current() still holds the first run's done line, so it gathers the
    // steps of one conversion across runs.
    EXPECT_EQ(Keys(record.Current().done), std::vector<std::string>{"rename NEWS.TXT NEWS.DAT"});
  }
}

// A record with LF lines is added to with CR LF lines and reads back whole.
TEST_F(ConversionRecordWrite, AnLfRecordIsAddedToAndReadsBack) {
  // LF endings and a last line cut to "Prog" with no ending, which reads as part-way with
  // torn_tail set.
  WriteFileText(kRecord,
                "Vantrel conversion record\nProgram: convert07 0.8.0\n"
                "Started: 2026-12-13T09:46:06Z\nIntent: rename NEWS.TXT NEWS.DAT\nProg");
  const ConversionRecord before = ReadConversionRecord();
  ASSERT_EQ(before.state, RecordState::kPartWay);
  ASSERT_TRUE(before.torn_tail);
  EXPECT_EQ(BeginConversionRecord(before, "convert07", false), kDosOk);
  EXPECT_EQ(AppendRecordLine("Intent: rename NEWS.TXT NEWS.DAT"), kDosOk);
  EXPECT_EQ(AppendRecordLine("Done: rename NEWS.TXT NEWS.DAT"), kDosOk);
  EXPECT_EQ(AppendRecordLine("Finished: 2026-12-13T09:46:07Z"), kDosOk);
  const std::string text = ReadFileText(kRecord);
  // Begin leaves the old bytes untouched: it ends the cut line with CR LF and writes a Torn line
  // before the new program line.
  EXPECT_THAT(text, HasSubstr("\nIntent: rename NEWS.TXT NEWS.DAT\nProg\r\n"
                              "Torn: the line above was cut off and is ignored\r\n"
                              "Program: convert07 "));
  const ConversionRecord after = ReadConversionRecord();
  EXPECT_EQ(after.state, RecordState::kFinished);
  // The cut line is now ended and marked, so torn_tail is false; intents holds the intent written
  // before the cut and the one written after it.
  EXPECT_FALSE(after.torn_tail);
  EXPECT_EQ(Keys(after.Current().intents),
            (std::vector<std::string>{"rename NEWS.TXT NEWS.DAT", "rename NEWS.TXT NEWS.DAT"}));
  EXPECT_EQ(Keys(after.Current().done), std::vector<std::string>{"rename NEWS.TXT NEWS.DAT"});
}

// The look that predicts a run's first record line, against what the
// append then meets; an append-only record takes the lines.
TEST_F(ConversionRecordWrite, TheLookPredictsWhatTheAppendMeets) {
  // Needs both setting and clearing +a to work on this filesystem and for this user; chattr's
  // errors are discarded, and the probe is removed afterwards.
  const bool chattr_works =
      RunShell("touch probe && chattr +a probe 2>/dev/null && chattr -a probe") == 0;
  std::remove("probe");
  struct Case {
    const char* what;
    const char* setup;  // shell commands in the directory
    uint16_t code;
    // code is what both ConversionRecordWriteCode and the first append must return for the case.
    bool needs_chattr;
  };
  // A record named in another case is used and later read through DosResolveName. Links, dangling
  // or not, directories, read-only records and immutable records are refused with
  // kDosAccessDenied. An append-only record is accepted, since the record is only ever added to.
  const Case cases[] = {
      {"no record yet", "true", 0, false},
      {"a record", "printf 'Vantrel conversion record\\r\\n' > CONVERT.LOG", 0, false},
      {"a record in another case", "printf 'Vantrel conversion record\\r\\n' > convert.log", 0,
       false},
      {"a read-only record",
       "printf 'Vantrel conversion record\\r\\n' > CONVERT.LOG && chmod 444 "
       "CONVERT.LOG",
       kDosAccessDenied, false},
      {"a link to a record",
       "printf 'Vantrel conversion record\\r\\n' > real && ln -s real "
       "CONVERT.LOG",
       kDosAccessDenied, false},
      {"a dangling link", "ln -s nowhere CONVERT.LOG", kDosAccessDenied, false},
      {"a directory", "mkdir CONVERT.LOG", kDosAccessDenied, false},
      {"an append-only record",
       "printf 'Vantrel conversion record\\r\\n' > CONVERT.LOG && "
       "chattr +a CONVERT.LOG",
       0, true},
      {"an immutable record",
       "printf 'Vantrel conversion record\\r\\n' > CONVERT.LOG && "
       "chattr +i CONVERT.LOG",
       kDosAccessDenied, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cases that need attributes are skipped where the probe showed chattr does not work.
    if (c.needs_chattr && !chattr_works) continue;
    ScratchDir case_dir{ScratchDir::kCurrent};
    ASSERT_EQ(RunShell(c.setup), 0);
    // The look must not create, remove or rename anything in the directory, so the listings before
    // and after must be equal.
    const std::vector<std::string> entries = ListDir(".");
    EXPECT_EQ(ConversionRecordWriteCode(), c.code);
    EXPECT_EQ(ListDir("."), entries);
    // The append must meet the same code the look gave, which is what makes the look a prediction.
    EXPECT_EQ(AppendRecordLine("Program: convert07 0.8.0"), c.code);
    if (c.code == kDosOk) {
      // Whatever stood before the first "Program" is ignored; from there on the file must hold
      // exactly the one line with a CR LF ending.
      const std::string text = ReadFileText(DosResolveName(kRecord));
      EXPECT_EQ(text.substr(text.find("Program")), "Program: convert07 0.8.0\r\n");
    }
    // A file with +a or +i cannot be deleted, so both are cleared before case_dir goes out of
    // scope; errors are discarded because most cases set neither attribute.
    RunShell("chattr -a -i CONVERT.LOG 2>/dev/null");
  }
}

}  // namespace
