// Record layouts as data: every field of a fixed-size binary record with its
// offset, size and kind, the compile-time checks that a layout is packed
// without gaps, and the byte-wise helpers the record mappings use.
//
// Records on disk are packed and little-endian, so multi-byte fields often
// start at odd offsets. Every access here goes through single bytes: nothing
// relies on the host's byte order, on structure packing or on unaligned loads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

enum class FieldKind : uint8_t {
  kByte,        // 1 byte
  kBoolean,     // 1 byte, 0 false, 1 true
  kInt16,       // 2-byte little-endian integer
  kInt32,       // 4-byte little-endian integer
  kString,      // string[size - 1]: a length byte, then room for size - 1 characters
  kByteArray,   // bytes one after another
  kInt16Array,  // 2-byte integers one after another
  kOpaque,      // bytes the programs never interpret
};

struct Field {
  uint16_t offset;
  uint16_t size;
  FieldKind kind;
};

// --- Little-endian values ------------------------------------------------------

inline uint16_t Get16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline void Put16(uint8_t* bytes, uint16_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
}

inline void Put32(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
  bytes[2] = static_cast<uint8_t>(value >> 16);
  bytes[3] = static_cast<uint8_t>(value >> 24);
}

// --- Strings -------------------------------------------------------------------

// The copy of every string field: the new length is the old length byte,
// lowered to the new field's maximum; then that many bytes are copied from
// directly after the old length byte. Nothing else of the new field is
// written. The caller guarantees that max_length bytes follow old_field's
// length byte inside the old record.
//
// memmove rather than memcpy: for a length known to be below 256 the compiler
// expands memcpy inline as a rep movs, several times slower for these short
// copies than the library call.
inline void CopyString(const uint8_t* old_field, uint8_t* new_field, uint8_t max_length) {
  uint8_t length = old_field[0] < max_length ? old_field[0] : max_length;
  new_field[0] = length;
  std::memmove(new_field + 1, old_field + 1, length);
}

// --- Checks on a layout, for static_assert ---------------------------------------

constexpr bool KindFitsSize(FieldKind kind, uint16_t size) {
  switch (kind) {
    case FieldKind::kByte:
    case FieldKind::kBoolean:
      return size == 1;
    case FieldKind::kInt16:
      return size == 2;
    case FieldKind::kInt32:
      return size == 4;
    case FieldKind::kString:
      return size >= 2 && size <= 256;
    case FieldKind::kInt16Array:
      return size >= 2 && size % 2 == 0;
    case FieldKind::kByteArray:
    case FieldKind::kOpaque:
      return size >= 1;
  }
  return false;
}

// True when the fields start at 0, follow one another without gap or
// overlap, each has a size its kind allows, and together they fill exactly
// record_size bytes.
constexpr bool IsPackedLayout(std::span<const Field> fields, size_t record_size) {
  size_t next = 0;
  for (const Field& field : fields) {
    if (field.offset != next || !KindFitsSize(field.kind, field.size)) return false;
    next += field.size;
  }
  return next == record_size;
}

constexpr size_t CountFieldsOfKind(std::span<const Field> fields, FieldKind kind) {
  size_t count = 0;
  for (const Field& field : fields) count += field.kind == kind ? 1 : 0;
  return count;
}

// The field that starts at offset; a layout without one is a compile error.
consteval Field FieldAt(std::span<const Field> fields, uint16_t offset) {
  for (const Field& field : fields) {
    if (field.offset == offset) return field;
  }
  throw "no field starts at this offset";
}

// --- The random generator -----------------------------------------------------------

// The program's random generator, which a mapping may draw from: one linear
// congruential sequence from seed 0 at the start of a run. A run keeps one
// and passes it to each record's mapping in order; a test makes its own.
struct ProgramRandom {
  uint32_t seed = 0;
};

// --- Copying fields ----------------------------------------------------------------

// One row of a mapping's copy table: the old field at `from` goes to the new
// field at `to`.
struct FieldCopy {
  uint16_t from;
  uint16_t to;
};

// One field copy of a mapping, resolved against both layouts: size bytes from
// old offset `from` to new offset `to`, or a string copy when max_length is
// not 0.
struct CopyStep {
  uint16_t from;
  uint16_t to;
  uint16_t size;
  uint8_t max_length;
};

// The copy of the old field at `from` into the new field at `to`. Both must
// be fields of their layouts, of the same kind, and of the same size; a
// string may only go into a string at least as long, and then the rule of
// CopyString reads up to the new maximum, which must lie inside the old
// record. Anything else is a compile error.
consteval CopyStep ResolveCopy(std::span<const Field> old_fields, size_t old_record_size,
                               std::span<const Field> new_fields, uint16_t from, uint16_t to) {
  Field source = FieldAt(old_fields, from);
  Field target = FieldAt(new_fields, to);
  if (source.kind != target.kind) throw "a field is copied into a field of another kind";
  if (source.kind == FieldKind::kOpaque) throw "an opaque field is copied";
  if (source.kind != FieldKind::kString) {
    if (source.size != target.size) throw "a field is copied into a field of another size";
    return CopyStep{from, to, source.size, 0};
  }
  if (target.size < source.size) throw "a string is copied into a shorter string";
  uint16_t max_length = target.size - 1;
  if (from + 1u + max_length > old_record_size) throw "a string copy reads past the old record";
  return CopyStep{from, to, target.size, static_cast<uint8_t>(max_length)};
}

// The copies of one mapping, in order. Plain copies that continue one another
// in both records are merged into one step, so a run of fields that keeps its
// order costs one block copy per record.
inline constexpr size_t kMaxCopySteps = 160;

struct CopyPlan {
  std::array<CopyStep, kMaxCopySteps> steps{};
  size_t count = 0;
};

consteval void AddCopy(CopyPlan& plan, CopyStep step) {
  if (plan.count > 0) {
    CopyStep& last = plan.steps[plan.count - 1];
    if (last.max_length == 0 && step.max_length == 0 && last.from + last.size == step.from &&
        last.to + last.size == step.to) {
      last.size += step.size;
      return;
    }
  }
  if (plan.count == kMaxCopySteps) throw "too many copy steps";
  plan.steps[plan.count++] = step;
}

// The plan of a mapping's copy table, each row resolved against both
// layouts (a row that does not fit is a compile error).
consteval CopyPlan PlanCopies(std::span<const Field> old_fields, size_t old_record_size,
                              std::span<const Field> new_fields,
                              std::span<const FieldCopy> copies) {
  CopyPlan plan;
  for (const FieldCopy& copy : copies) {
    AddCopy(plan, ResolveCopy(old_fields, old_record_size, new_fields, copy.from, copy.to));
  }
  return plan;
}

inline void RunCopyPlan(const CopyPlan& plan, const uint8_t* old_record, uint8_t* new_record) {
  for (size_t i = 0; i < plan.count; ++i) {
    const CopyStep& step = plan.steps[i];
    if (step.max_length != 0) {
      CopyString(old_record + step.from, new_record + step.to, step.max_length);
    } else {
      std::memcpy(new_record + step.to, old_record + step.from, step.size);
    }
  }
}

// --- Constant fields ---------------------------------------------------------------

// A field of the new record set to a fixed value: a byte, a 2- or 4-byte
// integer, or every element of a byte array.
struct ConstantField {
  uint16_t offset;
  uint32_t value;
};

struct ConstantStep {
  uint16_t offset;
  uint16_t size;
  FieldKind kind;
  uint32_t value;
};

// The constant resolved against the new layout; a value that does not fit
// its field, or a field that cannot hold a constant, is a compile error.
consteval ConstantStep ResolveConstant(std::span<const Field> new_fields, ConstantField constant) {
  Field target = FieldAt(new_fields, constant.offset);
  uint32_t limit = 0;
  switch (target.kind) {
    case FieldKind::kByte:
    case FieldKind::kByteArray:
      limit = 0xFF;
      break;
    case FieldKind::kBoolean:
      limit = 1;
      break;
    case FieldKind::kInt16:
      limit = 0xFFFF;
      break;
    case FieldKind::kInt32:
      limit = 0xFFFFFFFF;
      break;
    default:
      throw "a constant is given to a string, an integer array or an opaque field";
  }
  if (constant.value > limit) throw "a constant does not fit its field";
  return ConstantStep{constant.offset, target.size, target.kind, constant.value};
}

inline void PutConstants(std::span<const ConstantStep> steps, uint8_t* new_record) {
  for (const ConstantStep& step : steps) {
    uint8_t* field = new_record + step.offset;
    switch (step.kind) {
      case FieldKind::kInt16:
        Put16(field, static_cast<uint16_t>(step.value));
        break;
      case FieldKind::kInt32:
        Put32(field, step.value);
        break;
      default:  // bytes, booleans and every element of a byte array
        std::memset(field, static_cast<int>(step.value), step.size);
        break;
    }
  }
}
