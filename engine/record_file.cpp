// The rewrite of a record file into a new record layout, and rename by name.
//
// The records go from the data file through fixed buffers into the temporary
// file: one sequential read pass, one sequential write pass, and no memory
// taken per record. The disk writes the new file while the records are
// converted, and the part of the data file already read is not kept cached.
//
// The data file's name holds the whole old file until the finished temporary
// file, flushed to disk, takes its place in one atomic rename. A failure on
// the way (the temporary file cannot be made, a full disk, a read that breaks
// off) leaves the data file as it was and removes the incomplete temporary
// file. Failures are stored in the run's pending file error and the run goes
// on; the next console text output reports them.

#include "record_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dos_file.h"
#include "file_error.h"
#include "plain_text.h"

namespace {

constexpr size_t kIoBufferSize = size_t{1} << 20;

// The buffers of one conversion, taken once for the whole file. The I/O
// buffers hold whole records only, so a record never straddles two reads or
// two writes.
struct ConversionBuffers {
  uint8_t read[kIoBufferSize];
  uint8_t write[kIoBufferSize];
  uint8_t old_record[kMaxRecordSize];
  uint8_t new_record[kMaxRecordSize];
};

// The report names the file as the directory spells it.
void StoreIfFailed(PendingFileError& errors, const DosResult& result, std::string_view action,
                   std::string_view name) {
  if (result.ok()) return;
  std::string where(action);
  where += " of ";
  where += DosSpelledName(name);
  errors.Store(result, where);
}

bool RecordSizeValid(uint16_t size) {
  return size > 0 && size <= kMaxRecordSize;
}

// The number of whole records in the open data file; a remainder is dropped.
// A data file that is not open counts 0 records, and 103 is stored. False
// when the size of an open data file could not be taken: a count of 0 would
// then stand for records never read, and the empty new file must not
// replace them.
// `read`: the data file's stamp at its count (its size among it), against
// which it is found unchanged before its replacement.
bool CountRecords(PendingFileError& errors, DosFile& data, std::string_view data_name,
                  uint16_t old_size, int64_t& count, DosFileStamp& read) {
  read = DosFileStamp{};
  DosResult code = data.fd == -1 ? DosFileSize(data, read.size) : DosStampOf(data, read);
  StoreIfFailed(errors, code, "size", data_name);
  count = code == kDosOk ? read.size / old_size : 0;
  return code == kDosOk || code == kIoFileNotOpen;
}

// The CRC-32C tables for eight bytes at a time: table[0] is the usual
// one-byte table, table[k][n] the CRC of byte n followed by k zeros.
struct CrcTables {
  uint32_t table[8][256];
};

constexpr CrcTables MakeCrcTables() {
  CrcTables tables{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t crc = n;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0x82F63B78u : crc >> 1;
    tables.table[0][n] = crc;
  }
  for (uint32_t n = 0; n < 256; ++n) {
    for (int k = 1; k < 8; ++k) {
      const uint32_t previous = tables.table[k - 1][n];
      tables.table[k][n] = (previous >> 8) ^ tables.table[0][previous & 0xFF];
    }
  }
  return tables;
}

constexpr CrcTables kCrcTables = MakeCrcTables();

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// What a CRC-32C register becomes when `length` zero bytes follow (the
// register without its pre- and post-inversion), as four tables of a byte
// each: the step that joins the sums of parts summed apart.
struct CrcShift {
  uint32_t table[4][256];
};

// The operator as a 32 x 32 bit matrix over GF(2), applied to a vector.
uint32_t MatrixTimes(const uint32_t* matrix, uint32_t vector) {
  uint32_t sum = 0;
  for (; vector != 0; vector >>= 1, ++matrix) {
    if ((vector & 1) != 0) sum ^= *matrix;
  }
  return sum;
}

void MatrixSquare(uint32_t* square, const uint32_t* matrix) {
  for (int n = 0; n < 32; ++n) square[n] = MatrixTimes(matrix, matrix[n]);
}

CrcShift MakeCrcShift(size_t length) {
  uint32_t odd[32];
  uint32_t even[32];
  odd[0] = 0x82F63B78u;  // one zero bit
  for (int n = 1; n < 32; ++n) odd[n] = uint32_t{1} << (n - 1);
  MatrixSquare(even, odd);  // two zero bits
  MatrixSquare(odd, even);  // four
  // Each square doubles the zeros: after the next, a byte's worth, and so
  // on; the bits of `length` pick the squares.
  uint32_t result[32];
  for (int n = 0; n < 32; ++n) result[n] = uint32_t{1} << n;
  for (;;) {
    MatrixSquare(even, odd);
    if ((length & 1) != 0) {
      uint32_t next[32];
      for (int n = 0; n < 32; ++n) next[n] = MatrixTimes(even, result[n]);
      std::memcpy(result, next, sizeof result);
    }
    length >>= 1;
    if (length == 0) break;
    MatrixSquare(odd, even);
    if ((length & 1) != 0) {
      uint32_t next[32];
      for (int n = 0; n < 32; ++n) next[n] = MatrixTimes(odd, result[n]);
      std::memcpy(result, next, sizeof result);
    }
    length >>= 1;
    if (length == 0) break;
  }
  CrcShift shift{};
  for (uint32_t n = 0; n < 256; ++n) {
    for (int k = 0; k < 4; ++k) shift.table[k][n] = MatrixTimes(result, n << (8 * k));
  }
  return shift;
}

uint32_t Shifted(const CrcShift& shift, uint32_t crc) {
  return shift.table[0][crc & 0xFF] ^ shift.table[1][(crc >> 8) & 0xFF] ^
         shift.table[2][(crc >> 16) & 0xFF] ^ shift.table[3][crc >> 24];
}

// The processor's CRC-32C instruction (SSE 4.2): eight bytes a step. One
// instruction waits for the one before it, so three parts of a block are
// summed side by side and their sums joined.
constexpr size_t kCrcLane = 8192;

__attribute__((target("sse4.2"))) uint32_t Crc32cByInstruction(uint32_t crc, const uint8_t* bytes,
                                                               size_t size) {
  static const CrcShift lane_shift = MakeCrcShift(kCrcLane);
  uint64_t sum = ~crc;
  while (size >= 3 * kCrcLane) {
    uint64_t sum1 = 0;
    uint64_t sum2 = 0;
    for (size_t at = 0; at < kCrcLane; at += 8) {
      uint64_t word0;
      uint64_t word1;
      uint64_t word2;
      std::memcpy(&word0, bytes + at, 8);
      std::memcpy(&word1, bytes + kCrcLane + at, 8);
      std::memcpy(&word2, bytes + 2 * kCrcLane + at, 8);
      sum = __builtin_ia32_crc32di(sum, word0);
      sum1 = __builtin_ia32_crc32di(sum1, word1);
      sum2 = __builtin_ia32_crc32di(sum2, word2);
    }
    sum = Shifted(lane_shift, static_cast<uint32_t>(sum)) ^ static_cast<uint32_t>(sum1);
    sum = Shifted(lane_shift, static_cast<uint32_t>(sum)) ^ static_cast<uint32_t>(sum2);
    bytes += 3 * kCrcLane;
    size -= 3 * kCrcLane;
  }
  while (size >= 8) {
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    sum = __builtin_ia32_crc32di(sum, word);
    bytes += 8;
    size -= 8;
  }
  uint32_t tail = static_cast<uint32_t>(sum);
  while (size-- > 0) tail = __builtin_ia32_crc32qi(tail, *bytes++);
  return ~tail;
}

bool HasCrc32cInstruction() {
  static const bool has = __builtin_cpu_supports("sse4.2");
  return has;
}
#endif

// Reads count records from data, maps each one, writes the new records to
// temp, and adds what it writes to the CRC-32C in `checksum` and what it
// reads to `old_checksum`. Stores the failing code and returns false when a
// read or a write fails.
bool ConvertRecords(PendingFileError& errors, ConversionBuffers& buffers, ProgramRandom& random,
                    DosFile& data, DosFile& temp, int64_t count, const RecordFileUse& use,
                    uint32_t& checksum, uint32_t& old_checksum) {
  const size_t records_per_read = kIoBufferSize / use.old_size;
  const size_t records_per_write = kIoBufferSize / use.new_size;
  size_t records_waiting = 0;  // new records in the write buffer
  std::memset(buffers.old_record, 0, sizeof buffers.old_record);
  while (count > 0) {
    const size_t batch = static_cast<size_t>(std::min<int64_t>(count, records_per_read));
    DosResult code = DosRead(data, buffers.read, batch * use.old_size);
    if (code != kDosOk) {
      StoreIfFailed(errors, code, "read", use.data_name);
      return false;
    }
    old_checksum = Crc32c(old_checksum, buffers.read, batch * use.old_size);
    DosForgetReadPart(data);
    for (size_t i = 0; i < batch; ++i) {
      std::memcpy(buffers.old_record, buffers.read + i * use.old_size, use.old_size);
      std::memset(buffers.new_record, 0, sizeof buffers.new_record);
      use.mapping(buffers.old_record, buffers.new_record, random);
      std::memcpy(buffers.write + records_waiting * use.new_size, buffers.new_record, use.new_size);
      if (++records_waiting == records_per_write) {
        checksum = Crc32c(checksum, buffers.write, records_waiting * use.new_size);
        code = DosWrite(temp, buffers.write, records_waiting * use.new_size);
        if (code != kDosOk) {
          StoreIfFailed(errors, code, "write", use.temp_name);
          return false;
        }
        DosStartFlush(temp);
        records_waiting = 0;
      }
    }
    count -= static_cast<int64_t>(batch);
  }
  checksum = Crc32c(checksum, buffers.write, records_waiting * use.new_size);
  DosResult code = DosWrite(temp, buffers.write, records_waiting * use.new_size);
  StoreIfFailed(errors, code, "write", use.temp_name);
  return code == kDosOk;
}

// Adds the bytes past the last whole record (fewer than one record: the
// conversion drops them) to the old file's CRC-32C, so that the sum is the
// whole old file's. Stores the failing code and returns false when the
// read fails.
bool SumRemainder(PendingFileError& errors, ConversionBuffers& buffers, DosFile& data,
                  const RecordFileUse& use, int64_t remainder, uint32_t& old_checksum) {
  if (remainder <= 0) return true;
  const DosResult code = DosRead(data, buffers.read, static_cast<size_t>(remainder));
  StoreIfFailed(errors, code, "read", use.data_name);
  if (code == kDosOk)
    old_checksum = Crc32c(old_checksum, buffers.read, static_cast<size_t>(remainder));
  return code == kDosOk;
}

// Where in the kept folder the old data file goes: under its own spelling
// in the folder, or where that name holds another file already (a stopped
// run of this conversion kept a file of other bytes there), in the first of
// the folder's MORE1, MORE2, ... that holds none. `same`: the place holds a
// second name of the data file, or a file of the same bytes: the data file
// is kept there already. A MORE folder that is there is held open in
// `more`; one that is not is made when the file goes in.
struct KeptPlace {
  std::string inner;     // "" (the kept folder itself) or "MORE1"
  std::string spelling;  // the entry's name in it
  bool same = false;
  DosFolder more;
};

// The place's name as the record gives it: "OLD07/MORE1/users.dat".
std::string KeptPlaceName(const DosFolder& kept, const KeptPlace& place) {
  if (place.inner.empty()) return DosNameIn(kept, place.spelling);
  return DosNameIn(kept, place.inner + "/" + place.spelling);
}

// 0 with the place, or the code of a look-up that failed (stored, with the
// name it failed on).
DosResult FindKeptPlace(PendingFileError& errors, std::string_view data, const DosFolder& kept,
                        KeptPlace& place) {
  const DosFolder game = DosGameFolder();
  const std::string base(BaseName(data));
  for (int more = 0;; ++more) {
    place.inner = more == 0 ? "" : std::string(kMoreFolder) + std::to_string(more);
    place.spelling = base;
    place.same = false;
    DosCloseFolder(place.more);
    const DosFolder* in = &kept;
    if (more > 0) {
      const DosResult code = DosOpenFolder(kept, place.inner, place.more);
      if (DosNoSuchEntry(code)) return kDosOk;
      if (code != kDosOk) {
        StoreIfFailed(errors, code, "open", DosNameIn(kept, place.inner));
        return code;
      }
      in = &place.more;
    }
    std::string spelling;
    DosResult code = DosFindEntryIn(*in, base, spelling);
    if (DosNoSuchEntry(code)) return kDosOk;
    if (code == kDosOk) code = DosSameFileIn(game, data, *in, spelling, place.same);
    if (code != kDosOk) {
      StoreIfFailed(errors, code, "search", KeptPlaceName(kept, place));
      return code;
    }
    place.spelling = spelling;
    if (place.same || SameFileBytesIn(game, data, *in, spelling)) {
      place.same = true;
      return kDosOk;
    }
  }
}

// Whether the data file is as the conversion read it: its size and
// modification time, and unless the file has just been given another name
// (which moves it), its change time. A file written meanwhile is stored as
// a failed read: the converted file lacks what was written.
bool Unchanged(PendingFileError& errors, DosFile& data, const RecordFileUse& use,
               const DosFileStamp& read, bool named_since) {
  DosFileStamp now;
  const DosResult code = DosStampOf(data, now);
  if (code != kDosOk) {
    StoreIfFailed(errors, code, "read", use.data_name);
    return false;
  }
  const bool same = now.size == read.size && now.modify_time == read.modify_time &&
                    (named_since || now.change_time == read.change_time);
  if (!same) {
    StoreIfFailed(errors, FileFailure(kIoShortRead, FileCondition::kChangedWhileConverted), "read",
                  use.data_name);
  }
  return same;
}

void CloseData(PendingFileError& errors, DosFile& data, const RecordFileUse& use) {
  if (data.fd != -1) StoreIfFailed(errors, DosClose(data), "close", use.data_name);
}

// Gives the temporary file its name (where it has none yet) and renames it
// to `to`, which must then lead to it: a name that leads to another file
// (one put under the temporary name meanwhile) is never taken for the
// run's. `replace`: `to` is the data file, replaced in one atomic step.
DosResult PutTemporaryFileAt(DosFile& temp, std::string_view to, bool replace) {
  DosFileIdentity written;
  DosResult code = DosGiveName(temp);
  if (code == kDosOk) code = DosIdentityOf(temp, written);
  if (code == kDosOk) code = replace ? DosReplace(temp.path, to) : DosRename(temp.path, to);
  if (code == kDosOk) code = DosNameLeadsTo(to, written);
  if (code == kDosOk && !replace) code = DosSyncDirectory(to);
  return code;
}

// Keeps the old data file in the kept folder and puts the temporary file in
// its place (see ConvertRecordFile). The Kept line goes to the record
// first. A second name of the data file, or a file of its bytes, that a
// stopped run of this conversion left in the place is the kept one; any
// other file there is never replaced.
DosResult KeepAndReplace(PendingFileError& errors, DosFile& temp, DosFile& data,
                         const RecordFileUse& use, KeptFile kept_file,
                         const RecordFileKeeping& keeping, const DosFileStamp& read) {
  const DosFolder game = DosGameFolder();
  const DosFolder& kept = *keeping.kept;
  // A look-up that fails is a failure, never "not there".
  std::string data_path;
  DosResult code = DosFindEntry(use.data_name, data_path);
  if (code != kDosOk) {
    StoreIfFailed(errors, code, "search", use.data_name);
    return code;
  }
  KeptPlace place;
  code = FindKeptPlace(errors, data_path, kept, place);
  if (code != kDosOk) return code;
  kept_file.original = std::string(BaseName(data_path));
  kept_file.kept = KeptPlaceName(kept, place);
  if (keeping.before_keep) {
    code = keeping.before_keep(kept_file);
    if (code != kDosOk) return code;  // stored by the record's writer
  }
  if (!place.inner.empty() && !place.more.IsOpen()) {
    code = DosMakeFolder(kept, place.inner, DosFolderMaking::kNewOrExisting, place.more);
    if (code != kDosOk) {
      StoreIfFailed(errors, code, "make", DosNameIn(kept, place.inner));
      return code;
    }
  }
  const DosFolder& in = place.inner.empty() ? kept : place.more;
  code = place.same ? kDosOk : DosLinkInto(game, data_path, in, place.spelling);
  if (code == kDosOk) {
    code = DosSyncFolder(in);
    if (code != kDosOk) {
      StoreIfFailed(errors, code, "flush", in.name);
      return code;
    }
    if (!Unchanged(errors, data, use, read, true)) return DosResult::OfCode(kIoShortRead);
    CloseData(errors, data, use);
    code = PutTemporaryFileAt(temp, data_path, true);
    StoreIfFailed(errors, code, "rename", use.temp_name);
    return code;
  }
  if (code != kDosNoHardLinks) {
    StoreIfFailed(errors, code, "link", use.data_name);
    return code;
  }
  if (!Unchanged(errors, data, use, read, false)) return DosResult::OfCode(kIoShortRead);
  CloseData(errors, data, use);
  code = DosMoveInto(game, data_path, in, place.spelling);
  if (code == kDosOk) code = DosSyncDirectory(data_path);
  if (code != kDosOk) {
    StoreIfFailed(errors, code, "rename", use.data_name);
    return code;
  }
  code = DosSyncFolder(in);
  if (code != kDosOk) {
    StoreIfFailed(errors, code, "flush", in.name);
    return code;
  }
  code = PutTemporaryFileAt(temp, data_path, false);
  StoreIfFailed(errors, code, "rename", use.temp_name);
  return code;
}

// Puts the finished temporary file (flushed, still open) under the data
// file's name. The codes stored are those of deleting the data file and then
// renaming the temporary file to the final name, but the two happen as one
// atomic replacement, so the data file's name never goes missing.
//  - No data file: the temporary file takes the final name (2 is stored, the
//    code of deleting a missing file).
//  - A data file that may not be deleted (read-only, a directory): nothing is
//    replaced, and the temporary file stays beside it under its name.
//  - A data file that was read in full: replaced, keeping its spelling,
//    unless it was written to meanwhile (nothing is replaced then).
//  - A data file that exists but could not be read: never replaced by the
//    empty temporary file, which is removed instead.
// The place stored names the data file's open when the data file was never
// read, since that is where the trouble began. The data file is closed
// before the rename; the temporary file stays open, so that the name can be
// checked to lead to it.
// Returns true when the temporary file took the data file's place.
bool PutConvertedFile(PendingFileError& errors, DosReplacementFile& temp, DosFile& data,
                      const RecordFileUse& use, const DosResult& open_failure,
                      const KeptFile& kept_file, const RecordFileKeeping& keeping,
                      const DosFileStamp& read) {
  const bool data_read = data.fd != -1;
  const std::string_view data_action = data_read ? "delete" : "open";
  const DosResult delete_code = DosCheckDelete(use.data_name);
  if (delete_code == kDosFileNotFound) {
    StoreIfFailed(errors, delete_code, data_action, use.data_name);
    CloseData(errors, data, use);
    StoreIfFailed(errors, PutTemporaryFileAt(temp.file(), use.final_name, false), "rename",
                  use.temp_name);
    return false;
  }
  if (delete_code != kDosOk) {
    // The rename would be refused with the same code: the name is taken.
    StoreIfFailed(errors, delete_code, data_action, use.data_name);
    CloseData(errors, data, use);
    StoreIfFailed(errors, DosGiveName(temp.file()), "create", use.temp_name);
    return false;
  }
  if (!data_read) {
    temp.Discard();
    StoreIfFailed(errors, open_failure.failed() ? open_failure : DosResult::OfCode(kIoFileNotOpen),
                  "open", use.data_name);
    return false;
  }
  if (!Unchanged(errors, data, use, read, false)) {
    CloseData(errors, data, use);
    temp.Discard();
    return false;
  }
  if (keeping.kept != nullptr) {
    if (KeepAndReplace(errors, temp.file(), data, use, kept_file, keeping, read) == kDosOk)
      return true;
    CloseData(errors, data, use);
    // Not kept: the data file stays, and the complete temporary file is no
    // run's leftover to put in place. Where the data file's name is gone
    // (moved into the kept folder), it waits under its name for the next
    // run.
    if (DosSearchEntry(use.data_name) == kDosOk) temp.Discard();
    return false;
  }
  CloseData(errors, data, use);
  const DosResult code = PutTemporaryFileAt(temp.file(), use.data_name, true);
  StoreIfFailed(errors, code, "rename", use.temp_name);
  return code == kDosOk;
}

// A regular file under the temporary name (a link or a directory there is
// no copy of any records).
bool TemporaryFileIsThere(std::string_view temp_name) {
  DosEntryInfo entry;
  return DosDescribeEntry(temp_name, entry) == kDosOk && entry.kind == kDosRegularFile;
}

bool IsUpper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool IsLower(char c) {
  return c >= 'a' && c <= 'z';
}

// A renamed file keeps the letter case of its old spelling: the letters of
// the new name take the case of the letters at the same places in the old
// one (NEWS.TXT becomes NEWS.DAT, News.txt becomes News.dat). Places past the
// old name's end, and names with a directory part, stay as given.
std::string InLetterCaseOf(std::string_view old_spelling, std::string_view new_name) {
  std::string spelling(new_name);
  if (old_spelling.find('/') != std::string_view::npos ||
      new_name.find('/') != std::string_view::npos) {
    return spelling;
  }
  for (size_t i = 0; i < spelling.size() && i < old_spelling.size(); ++i) {
    char& c = spelling[i];
    if (IsUpper(old_spelling[i]) && IsLower(c)) c = static_cast<char>(c - 'a' + 'A');
    if (IsLower(old_spelling[i]) && IsUpper(c)) c = static_cast<char>(c - 'A' + 'a');
  }
  return spelling;
}

}  // namespace

uint32_t Crc32c(uint32_t crc, const uint8_t* bytes, size_t size) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (HasCrc32cInstruction()) return Crc32cByInstruction(crc, bytes, size);
#endif
  return Crc32cByTables(crc, bytes, size);
}

uint32_t Crc32cByTables(uint32_t crc, const uint8_t* bytes, size_t size) {
  const auto& t = kCrcTables.table;
  crc = ~crc;
  while (size >= 8) {
    const uint32_t low = crc ^ (uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 |
                                uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24);
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
          t[3][bytes[4]] ^ t[2][bytes[5]] ^ t[1][bytes[6]] ^ t[0][bytes[7]];
    bytes += 8;
    size -= 8;
  }
  while (size-- > 0) crc = (crc >> 8) ^ t[0][(crc ^ *bytes++) & 0xFF];
  return ~crc;
}

namespace {

// The size and CRC-32C of an open file, read once through: 0, or the code of the open given or of
// the failing read.
DosResult SizeAndChecksumOf(DosFile& file, const DosResult& open_code, int64_t& size,
                            uint32_t& checksum) {
  size = 0;
  checksum = 0;
  DosResult code = open_code;
  if (code == kDosOk) code = DosFileSize(file, size);
  std::vector<uint8_t> block;
  for (int64_t at = 0; code == kDosOk && at < size; at += static_cast<int64_t>(block.size())) {
    block.resize(static_cast<size_t>(std::min<int64_t>(size - at, kIoBufferSize)));
    code = DosReadAt(file, at, block.data(), block.size());
    if (code == kDosOk) checksum = Crc32c(checksum, block.data(), block.size());
  }
  return code;
}

// Whether two open files hold the same bytes.
bool SameBytes(DosFile& file_a, DosFile& file_b, const DosResult& open_code) {
  int64_t size_a = -1;
  int64_t size_b = -1;
  DosResult code = open_code;
  if (code == kDosOk) code = DosFileSize(file_a, size_a);
  if (code == kDosOk) code = DosFileSize(file_b, size_b);
  bool same = code == kDosOk && size_a == size_b;
  std::vector<uint8_t> block_a;
  std::vector<uint8_t> block_b;
  for (int64_t at = 0; same && at < size_a; at += static_cast<int64_t>(block_a.size())) {
    const size_t length = static_cast<size_t>(std::min<int64_t>(size_a - at, kIoBufferSize));
    block_a.resize(length);
    block_b.resize(length);
    same = DosReadAt(file_a, at, block_a.data(), length) == kDosOk &&
           DosReadAt(file_b, at, block_b.data(), length) == kDosOk && block_a == block_b;
  }
  return same;
}

}  // namespace

DosResult FileSizeAndChecksum(std::string_view name, int64_t& size, uint32_t& checksum) {
  DosFile file;
  const DosResult code = DosOpenReadOnly(file, name);
  return SizeAndChecksumOf(file, code, size, checksum);
}

DosResult FileSizeAndChecksumIn(const DosFolder& folder, std::string_view name, int64_t& size,
                                uint32_t& checksum, const DosDirectorySnapshot* listing) {
  DosFile file;
  const DosResult code = DosOpenReadOnlyIn(file, folder, name, listing);
  return SizeAndChecksumOf(file, code, size, checksum);
}

bool SameFileBytes(std::string_view a, std::string_view b) {
  DosFile file_a;
  DosFile file_b;
  DosResult code = DosOpenReadOnly(file_a, a);
  if (code == kDosOk) code = DosOpenReadOnly(file_b, b);
  return SameBytes(file_a, file_b, code);
}

bool SameFileBytesIn(const DosFolder& a_in, std::string_view a, const DosFolder& b_in,
                     std::string_view b) {
  DosFile file_a;
  DosFile file_b;
  DosResult code = DosOpenReadOnlyIn(file_a, a_in, a);
  if (code == kDosOk) code = DosOpenReadOnlyIn(file_b, b_in, b);
  return SameBytes(file_a, file_b, code);
}

RecordFileResult ConvertRecordFile(PendingFileError& errors, ProgramRandom& random,
                                   const RecordFileUse& use, const RecordFileKeeping& keeping) {
  RecordFileResult result;
  if (!RecordSizeValid(use.old_size) || !RecordSizeValid(use.new_size)) {
    // A layout no buffer can hold: no file is touched.
    StoreIfFailed(errors, DosResult::OfCode(kIoFileNotOpen), "record size check", use.data_name);
    return result;
  }

  DosFile data;
  DosReplacementFile temp;
  // Kept with its reason: it may be stored again at the end, after other
  // failures.
  const DosResult open_code = DosOpenExisting(data, use.data_name);
  StoreIfFailed(errors, open_code, "open", use.data_name);
  if (open_code == kDosFileNotFound && TemporaryFileIsThere(use.temp_name)) {
    // Cut off between the removal of the data file and the rename of the
    // temporary file (where the two are not one step): the temporary file
    // may be the only copy of the records. Neither name is touched.
    return result;
  }
  if (open_code == kDosOk && keeping.seen) {
    // The file the look judged, or none: another file under its name since
    // (put there by whoever may write the game directory) is not converted.
    DosFileIdentity opened;
    DosResult code = DosIdentityOf(data, opened);
    if (code == kDosOk && opened != *keeping.seen) {
      code = FileFailure(kDosAccessDenied, FileCondition::kReplacedSinceLook);
    }
    if (code != kDosOk) {
      StoreIfFailed(errors, code, "open", use.data_name);
      return result;
    }
  }
  const DosResult create_code = temp.Create(use.temp_name);
  if (create_code != kDosOk) {
    // Without a temporary file nothing can be converted; the data file stays.
    StoreIfFailed(errors, create_code, "create", use.temp_name);
    return result;
  }

  int64_t count = 0;
  DosFileStamp read;
  uint32_t checksum = 0;
  uint32_t old_checksum = 0;
  const std::unique_ptr<ConversionBuffers> buffers =
      std::make_unique_for_overwrite<ConversionBuffers>();
  bool complete =
      CountRecords(errors, data, use.data_name, use.old_size, count, read) &&
      ConvertRecords(errors, *buffers, random, data, temp.file(), count, use, checksum,
                     old_checksum) &&
      SumRemainder(errors, *buffers, data, use, read.size - count * use.old_size, old_checksum);
  std::string repair;
  DosCarriedLoss loss;
  if (complete && open_code == kDosOk) {
    // Before the flush, so that the owner and mode reach the disk with the
    // records.
    DosResult code = DosCopyOwnerAndMode(data, temp.file(), repair, &loss);
    StoreIfFailed(errors, code, "owner check", use.temp_name);
    complete = code == kDosOk;
  }
  if (complete) {
    DosResult code = DosFlush(temp.file());
    StoreIfFailed(errors, code, "flush", use.temp_name);
    complete = code == kDosOk;
  }
  if (!complete) {
    CloseData(errors, data, use);
    temp.Discard();  // incomplete: it must never take the data file's place
    return result;
  }

  result.spelling = data.path;
  KeptFile kept_file;
  kept_file.size = read.size;
  kept_file.checksum = old_checksum;
  kept_file.converted_known = true;
  kept_file.converted_size = count * use.new_size;
  kept_file.converted_checksum = checksum;
  result.replaced = PutConvertedFile(errors, temp, data, use, open_code, kept_file, keeping, read);
  CloseData(errors, data, use);
  // What was not discarded stays under the name it has.
  StoreIfFailed(errors, temp.Commit(), "close", use.temp_name);
  if (result.replaced) {
    result.repair = repair;
    result.loss = loss;
    result.size = count * use.new_size;
    result.checksum = checksum;
  }
  return result;
}

std::string RenamedSpelling(std::string_view old_spelling, std::string_view new_name) {
  return InLetterCaseOf(old_spelling, new_name);
}

void RenameFileByName(PendingFileError& errors, std::string_view current_name,
                      std::string_view new_name) {
  // The old spelling decides the new one, so a search that fails here must
  // stop the rename: the file would otherwise get the name as given.
  std::string current_spelling;
  DosResult code = DosFindEntry(current_name, current_spelling);
  if (code == kDosOk) code = DosRename(current_name, InLetterCaseOf(current_spelling, new_name));
  StoreIfFailed(errors, code, "rename", current_name);
}

void DeleteFileByName(PendingFileError& errors, std::string_view name) {
  const DosResult found = DosSearchEntry(name);
  if (found == kDosFileNotFound) return;
  // Named as the step names the file, not as the directory spells it.
  if (found != kDosOk) {
    errors.Store(found, "search of " + std::string(name));
    return;
  }
  errors.Store(DosDelete(name), "delete of " + std::string(name));
}

bool BothNamesHoldTheFile(const DosFolder& old_in, std::string_view old_name,
                          const DosFolder& new_in, std::string_view new_name) {
  std::string spelling;
  return DosFindEntryIn(old_in, old_name, spelling) == kDosOk &&
         DosFindEntryIn(new_in, new_name, spelling) == kDosOk &&
         SameFileBytesIn(old_in, old_name, new_in, new_name);
}

bool BothNamesHoldTheFile(std::string_view old_name, std::string_view new_name) {
  const DosFolder game = DosGameFolder();
  return BothNamesHoldTheFile(game, old_name, game, new_name);
}

bool FinishCutRename(PendingFileError& errors, const DosFolder& old_in, std::string_view old_name,
                     const DosFolder& new_in, std::string_view new_name) {
  std::string spelling;
  if (DosFindEntryIn(old_in, old_name, spelling) == kDosFileNotFound) return true;
  if (!SameFileBytesIn(old_in, old_name, new_in, new_name)) return false;
  const std::string shown = DosNameIn(old_in, old_name);
  DosResult code = DosDeleteIn(old_in, old_name);
  StoreIfFailed(errors, code, "delete", shown);
  if (code != kDosOk) return false;
  code = DosSyncFolder(old_in);
  StoreIfFailed(errors, code, "flush after the delete", shown);
  return code == kDosOk;
}

bool FinishCutRename(PendingFileError& errors, std::string_view old_name,
                     std::string_view new_name) {
  const DosFolder game = DosGameFolder();
  return FinishCutRename(errors, game, old_name, game, new_name);
}
