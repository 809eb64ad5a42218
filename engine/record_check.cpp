#include "record_check.h"

#include <algorithm>
#include <numeric>
#include <span>
#include <vector>

#include "dos_file.h"

namespace {

// Reads the sampled records of one layout; false when a read fails.
bool ReadSamples(DosFile& file, const RecordLayout& layout, int64_t file_size,
                 std::vector<uint8_t>& samples) {
  const SamplePlan plan = PlanSamples(file_size / layout.record_size);
  samples.assign(plan.count * layout.record_size, 0);
  for (size_t i = 0; i < plan.count; ++i) {
    if (DosReadAt(file, plan.index[i] * layout.record_size, samples.data() + i * layout.record_size,
                  layout.record_size) != kDosOk) {
      return false;
    }
  }
  return true;
}

// The layouts of the kind whose records fill the file exactly, when there
// are more than one; none otherwise.
std::vector<const RecordLayout*> LayoutsFittingTwice(RecordKind kind, int64_t size) {
  std::vector<const RecordLayout*> fitting;
  for (const RecordLayout& layout : LayoutsOf(kind)) {
    if (size > 0 && size % layout.record_size == 0) fitting.push_back(&layout);
  }
  if (fitting.size() < 2) fitting.clear();
  return fitting;
}

// Reads the whole file once and weighs every record of each layout in
// `whole` (whose records all fill the file exactly), a block at a time. A
// block is a whole number of records of each, since the file's size is a
// multiple of every one of their sizes and so of their least common
// multiple. False when a read fails.
bool WeighEveryRecord(DosFile& file, int64_t size, std::span<const RecordLayout* const> whole,
                      std::span<LayoutEvidence> evidence) {
  constexpr int64_t kBlockBytes = int64_t{1} << 20;
  int64_t common = 1;
  for (const RecordLayout* layout : whole) common = std::lcm(common, int64_t{layout->record_size});
  const int64_t block_bytes = std::max<int64_t>(1, kBlockBytes / common) * common;
  std::vector<uint8_t> block;
  for (int64_t at = 0; at < size; at += block_bytes) {
    block.resize(static_cast<size_t>(std::min(block_bytes, size - at)));
    if (DosReadAt(file, at, block.data(), block.size()) != kDosOk) return false;
    for (size_t i = 0; i < whole.size(); ++i) WeighRecords(*whole[i], block, evidence[i]);
  }
  return true;
}

// The evidence of every layout of the kind, in LayoutsOf's order: every
// record of each layout where the size fits more than one, else the
// samples. False when a read fails.
bool WeighLayoutsOnDisk(DosFile& file, RecordKind kind, int64_t size,
                        std::vector<LayoutEvidence>& evidence) {
  const std::span<const RecordLayout> layouts = LayoutsOf(kind);
  const std::vector<const RecordLayout*> whole = LayoutsFittingTwice(kind, size);
  std::vector<LayoutEvidence> whole_evidence;
  for (const RecordLayout* layout : whole)
    whole_evidence.push_back(NoRecordsWeighed(*layout, size));
  if (!whole.empty() && !WeighEveryRecord(file, size, whole, whole_evidence)) return false;
  std::vector<uint8_t> samples;
  for (const RecordLayout& layout : layouts) {
    const auto read_whole = std::find(whole.begin(), whole.end(), &layout);
    if (read_whole != whole.end()) {
      evidence.push_back(whole_evidence[static_cast<size_t>(read_whole - whole.begin())]);
      continue;
    }
    if (!ReadSamples(file, layout, size, samples)) return false;
    evidence.push_back(WeighLayout(layout, size, samples));
  }
  return true;
}

void CountRecords(RecordFileFinding& finding, RecordKind kind) {
  const uint16_t record_size = LayoutOf(kind, finding.release).record_size;
  finding.records = finding.size / record_size;
  finding.remainder = finding.size % record_size;
}

}  // namespace

RecordFileFinding ExamineRecordFile(std::string_view name, RecordKind kind, Release own,
                                    const DosDirectorySnapshot* directory) {
  RecordFileFinding finding;
  finding.release = own;
  finding.spelling = DosResolveName(name, directory);
  DosFile file;
  finding.open_code = DosOpenReadOnly(file, name, directory);
  if (finding.open_code == kDosOk) finding.open_code = DosIdentityOf(file, finding.identity);
  if (finding.open_code == kDosOk) finding.open_code = DosFileSize(file, finding.size);
  std::vector<LayoutEvidence> evidence;
  // A file that cannot be read through counts as the own release: the run
  // meets the same trouble and reports it as it always has.
  if (finding.open_code == kDosOk && !WeighLayoutsOnDisk(file, kind, finding.size, evidence)) {
    evidence.clear();
  }
  if (!evidence.empty()) {
    ReleaseVerdict verdict = DecideRelease(own, evidence);
    finding.release = verdict.release;
    finding.evidence = verdict.evidence;
    finding.readings = std::move(verdict.readings);
  }
  CountRecords(finding, kind);
  return finding;
}

void ApplyStatedRelease(RecordFileFinding& finding, RecordKind kind, Release stated) {
  if (finding.evidence != Evidence::kUndecided) return;
  if (std::find(finding.readings.begin(), finding.readings.end(), stated) ==
      finding.readings.end()) {
    return;
  }
  finding.release = stated;
  finding.evidence = Evidence::kStated;
  CountRecords(finding, kind);
}
