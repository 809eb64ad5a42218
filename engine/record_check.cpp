#include "record_check.h"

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

}  // namespace

RecordFileFinding ExamineRecordFile(std::string_view name, RecordKind kind, Release own) {
  RecordFileFinding finding;
  finding.release = own;
  finding.spelling = DosResolveName(name);
  DosFile file;
  finding.open_code = DosOpenReadOnly(file, name);
  if (finding.open_code == kDosOk) finding.open_code = DosFileSize(file, finding.size);
  std::vector<LayoutEvidence> evidence;
  std::vector<uint8_t> samples;
  for (const RecordLayout& layout : LayoutsOf(kind)) {
    if (finding.open_code != kDosOk) break;
    if (!ReadSamples(file, layout, finding.size, samples)) {
      // A file that cannot be read through counts as the own release: the
      // run meets the same trouble and reports it as it always has.
      evidence.clear();
      break;
    }
    evidence.push_back(WeighLayout(layout, finding.size, samples));
  }
  DosClose(file);
  if (!evidence.empty()) finding.release = DecideRelease(own, evidence);
  const uint16_t record_size = LayoutOf(kind, finding.release).record_size;
  finding.records = finding.size / record_size;
  finding.remainder = finding.size % record_size;
  return finding;
}
