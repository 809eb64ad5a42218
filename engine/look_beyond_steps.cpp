#include "look_beyond_steps.h"

#include "dos_file.h"
#include "plain_text.h"

namespace {

// The program's own spelling of the record file an owner line names: the
// spelling its look-up finds on disk (else the banner's, "USERS.DAT"), never
// the record's text.
std::string OwnFileName(const Run& run, std::string_view file,
                        const DosDirectorySnapshot& directory) {
  for (const RunStep& step : run.program->steps) {
    if (step.Kind() != StepKind::kRecordFile) continue;
    const std::string name = DisplayName(step.RecordFile());
    if (!SameKey(name, file)) continue;
    const std::string spelling = DosResolveName(step.RecordFile().data_name, &directory);
    return spelling.empty() ? name : spelling;
  }
  return UpperCase(file);
}

std::vector<OwnerNotKept> OwnersNotPutRight(const Run& run, const DosDirectorySnapshot& directory) {
  std::vector<OwnerNotKept> owners;
  for (const RecordedOwner& owner : run.record.Current().owners) {
    if (OwnerPutRight(owner)) continue;
    owners.push_back(OwnerNotKept{
        owner.file, RepairCommand(owner, OwnFileName(run, owner.file, directory)), {}});
  }
  return owners;
}

// The record's kept folder as the directory spells it, where it is a folder.
std::string KeptFolderFound(const Conversion& conversion, const DosDirectorySnapshot& directory) {
  if (conversion.kept_folder.empty()) return "";
  DosEntryInfo entry;
  if (DosDescribeEntry(conversion.kept_folder, entry, &directory) != kDosOk ||
      entry.kind != kDosDirectory) {
    return "";
  }
  const std::string spelling = DosResolveName(conversion.kept_folder, &directory);
  return spelling.empty() ? conversion.kept_folder : spelling;
}

}  // namespace

void LookBeyondTheSteps(Run& run, const DosDirectorySnapshot& directory) {
  run.record_entry.owners_not_put_right = OwnersNotPutRight(run, directory);
  run.record_entry.kept_folder_found = KeptFolderFound(run.record.Current(), directory);
  int64_t largest_file = -1;
  DosRoomForNewFiles(".", run.free_bytes, largest_file);
}
