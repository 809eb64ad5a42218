#include "record_check.h"

#include <algorithm>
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

// Reads every record of the layout, a block at a time; false when a read
// fails.
bool WeighEveryRecord(DosFile& file, const RecordLayout& layout, LayoutEvidence& evidence) {
  constexpr int64_t kRecordsPerRead = 256;
  std::vector<uint8_t> block;
  for (int64_t first = 0; first < evidence.records; first += kRecordsPerRead) {
    const int64_t count = std::min(kRecordsPerRead, evidence.records - first);
    block.resize(static_cast<size_t>(count) * layout.record_size);
    if (DosReadAt(file, first * layout.record_size, block.data(), block.size()) != kDosOk) {
      return false;
    }
    WeighRecords(layout, block, evidence);
  }
  return true;
}

// Whether the file's size is a whole number of records of more than one
// layout of its kind.
bool SizeFitsTwoLayouts(RecordKind kind, int64_t size) {
  int fitting = 0;
  for (const RecordLayout& layout : LayoutsOf(kind)) {
    if (size > 0 && size % layout.record_size == 0) ++fitting;
  }
  return fitting > 1;
}

// The evidence of one layout: every record when `every_record`, else the
// samples; false when a read fails.
bool WeighLayoutOnDisk(DosFile& file, const RecordLayout& layout, int64_t size, bool every_record,
                       LayoutEvidence& evidence) {
  evidence = NoRecordsWeighed(layout, size);
  if (every_record && evidence.remainder == 0) return WeighEveryRecord(file, layout, evidence);
  std::vector<uint8_t> samples;
  if (!ReadSamples(file, layout, size, samples)) return false;
  WeighRecords(layout, samples, evidence);
  return true;
}

void CountRecords(RecordFileFinding& finding, RecordKind kind) {
  const uint16_t record_size = LayoutOf(kind, finding.release).record_size;
  finding.records = finding.size / record_size;
  finding.remainder = finding.size % record_size;
}

}  // namespace

RecordFileFinding ExamineRecordFile(std::string_view name, RecordKind kind, Release own) {
  RecordFileFinding finding;
  finding.release = own;
  finding.spelling = DosResolveName(name);
  DosFile file;
  finding.open_code = DosOpenReadOnly(file, name);
  if (finding.open_code == kDosOk) finding.open_code = DosFileSize(file, finding.size);
  const bool every_record = SizeFitsTwoLayouts(kind, finding.size);
  std::vector<LayoutEvidence> evidence;
  for (const RecordLayout& layout : LayoutsOf(kind)) {
    if (finding.open_code != kDosOk) break;
    LayoutEvidence weighed{};
    if (!WeighLayoutOnDisk(file, layout, finding.size, every_record, weighed)) {
      // A file that cannot be read through counts as the own release: the
      // run meets the same trouble and reports it as it always has.
      evidence.clear();
      break;
    }
    evidence.push_back(weighed);
  }
  DosClose(file);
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
