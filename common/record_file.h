// The rewrite of a record file into a new record layout, and rename by name.
#pragma once

#include <cstdint>
#include <string_view>

// The largest record any layout has, in bytes.
inline constexpr uint16_t kMaxRecordSize = 1276;

// Builds one complete new record from one old record. The new record arrives
// zeroed.
using RecordMapping = void (*)(const uint8_t* old_record, uint8_t* new_record);

// One call of ConvertRecordFile, as the programs' tables of uses list them.
struct RecordFileUse {
  bool line_before;            // a line holding one space before the progress text
  std::string_view progress_text;
  std::string_view data_name;  // the file converted, e.g. "users.dat"
  std::string_view temp_name;  // e.g. "users.tmp"
  std::string_view final_name; // e.g. "Users.dat", when no data file existed
  uint16_t old_size;
  uint16_t new_size;
  RecordMapping mapping;
};

// Converts every record of the data file through the temporary file and puts
// the converted file in the data file's place. Failures are stored in
// PendingIoError; the data file is never lost or left incomplete.
void ConvertRecordFile(bool line_before, std::string_view progress_text,
                       std::string_view data_name, std::string_view temp_name,
                       std::string_view final_name, uint16_t old_size, uint16_t new_size,
                       RecordMapping mapping);
void ConvertRecordFile(const RecordFileUse& use);

// Gives a file a new name without opening it; never replaces an existing
// file. Failures are stored in PendingIoError (2: no such file, 5: the new
// name exists).
void RenameFileByName(std::string_view current_name, std::string_view new_name);
