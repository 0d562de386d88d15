// Writes the example model's parameter list, one line per parameter of its vector: the name,
// the offset and the number of doubles, and the type (real; size, the [rows, columns] of the
// S-function parameter behind it; text, one character code per double). The host tool reads it
// to change and read the parameters by name; the offsets come from the compiler, so the list
// cannot drift from the model.
#include <cstddef>
#include <cstdio>

#include "model/tarn_1_sm/tarn_1_sm_model.h"

namespace {

// One parameter of the vector, with offset and size in bytes as offsetof and sizeof give them. The
// scaling to counts of doubles happens when main prints, because the check for gaps needs the byte
// values.
struct Entry {
  const char* name;
  size_t offset;
  size_t size;
  const char* type;
};

// The member's identifier is the single source here: #field makes the printed name from it, and
// offsetof and sizeof use the same token. Renaming a member in the model's struct therefore stops
// the compilation until the table follows, and the new name then appears in the list the host tool
// reads.
#define ENTRY(field, type) \
  {#field, offsetof(Parameters_tarn_1_sm_model, field), sizeof(Parameters_tarn_1_sm_model::field), type}
#define REAL(field) ENTRY(field, "real")
#define SIZE(field) ENTRY(field, "size")
#define TEXT(field) ENTRY(field, "text")

// The entries must stand in the order in which the struct declares its members, since main walks
// them once and expects each to begin where the one before ended. Some sizes have no value entry
// after them: SFunction2_P11_Size is followed directly by SFunction2_P12_Size, which passes only
// if the struct has nothing between the two.
constexpr Entry kEntries[] = {
  REAL(Constant_Value),
  REAL(UnitDelay_X0),
  REAL(PulseGenerator_Amp),
  REAL(PulseGenerator_Period),
  REAL(PulseGenerator_Duty),
  REAL(PulseGenerator_PhaseDelay),
  REAL(PulseGenerator1_Amp),
  REAL(PulseGenerator1_Period),
  REAL(PulseGenerator1_Duty),
  REAL(PulseGenerator1_PhaseDelay),
  REAL(Constant1_Value),
  REAL(Constant2_Value),
  REAL(Constant3_Value),
  REAL(Constant4_Value),
  SIZE(SFunction2_P1_Size),
  REAL(SFunction2_P1),
  SIZE(SFunction2_P2_Size),
  REAL(SFunction2_P2),
  SIZE(SFunction2_P3_Size),
  REAL(SFunction2_P3),
  SIZE(SFunction2_P4_Size),
  REAL(SFunction2_P4),
  SIZE(SFunction2_P5_Size),
  REAL(SFunction2_P5),
  SIZE(SFunction2_P6_Size),
  REAL(SFunction2_P6),
  SIZE(SFunction2_P7_Size),
  REAL(SFunction2_P7),
  SIZE(SFunction2_P8_Size),
  REAL(SFunction2_P8),
  SIZE(SFunction2_P9_Size),
  TEXT(SFunction2_P9),
  SIZE(SFunction2_P10_Size),
  TEXT(SFunction2_P10),
  SIZE(SFunction2_P11_Size),
  SIZE(SFunction2_P12_Size),
  SIZE(SFunction2_P13_Size),
  SIZE(SFunction1_P1_Size),
  REAL(SFunction1_P1),
  SIZE(SFunction1_P2_Size),
  REAL(SFunction1_P2),
  SIZE(SFunction1_P3_Size),
  REAL(SFunction1_P3),
  SIZE(SFunction1_P4_Size),
  REAL(SFunction1_P4),
  SIZE(SFunction1_P5_Size),
  REAL(SFunction1_P5),
  SIZE(SFunction1_P6_Size),
  REAL(SFunction1_P6),
  SIZE(SFunction1_P7_Size),
  REAL(SFunction1_P7),
  SIZE(SFunction1_P8_Size),
  TEXT(SFunction1_P8),
  SIZE(SFunction1_P9_Size),
  TEXT(SFunction1_P9),
  SIZE(SFunction1_P10_Size),
  SIZE(SFunction1_P11_Size),
  SIZE(SFunction1_P12_Size),
  SIZE(SFunction_P1_Size),
  REAL(SFunction_P1),
  SIZE(VnIPSocketCtrl1_P1_Size),
  REAL(VnIPSocketCtrl1_P1),
  SIZE(VnIPSocketCtrl1_P2_Size),
  REAL(VnIPSocketCtrl1_P2),
  SIZE(VnIPSocketCtrl1_P3_Size),
  REAL(VnIPSocketCtrl1_P3),
  SIZE(VnIPSocketCtrl1_P4_Size),
  REAL(VnIPSocketCtrl1_P4),
  SIZE(VnIPSocketCtrl1_P5_Size),
  REAL(VnIPSocketCtrl1_P5),
  SIZE(VnIPSocketCtrl1_P6_Size),
  REAL(VnIPSocketCtrl1_P6),
  SIZE(VnIPSocketCtrl1_P7_Size),
  REAL(VnIPSocketCtrl1_P7),
  SIZE(VnIPSocketCtrl1_P8_Size),
  REAL(VnIPSocketCtrl1_P8),
  SIZE(VnIPSocketCtrl1_P9_Size),
  REAL(VnIPSocketCtrl1_P9),
  SIZE(VnIPSocketCtrl1_P10_Size),
  REAL(VnIPSocketCtrl1_P10),
  SIZE(VnIPSocketCtrl1_P11_Size),
  REAL(VnIPSocketCtrl1_P11),
  SIZE(VnIPSocketCtrl1_P12_Size),
  REAL(VnIPSocketCtrl1_P12),
  SIZE(VnIPSocketCtrl1_P13_Size),
  REAL(VnIPSocketCtrl1_P13),
  SIZE(VnIPSocketCtrl1_P14_Size),
  TEXT(VnIPSocketCtrl1_P14),
  SIZE(VnIPSocketCtrl1_P15_Size),
  TEXT(VnIPSocketCtrl1_P15),
  SIZE(VnIPSocketCtrl1_P16_Size),
  TEXT(VnIPSocketCtrl1_P16),
  SIZE(VnIPSocketCtrl1_P17_Size),
  TEXT(VnIPSocketCtrl1_P17),
  SIZE(VnIPSocketCtrl1_P18_Size),
  TEXT(VnIPSocketCtrl1_P18),
  SIZE(VnIPSocketCtrl1_P19_Size),
  SIZE(VnIPSocketCtrl1_P20_Size),
  SIZE(VnIPSocketCtrl1_P21_Size),
  SIZE(VnIPSocketCtrl1_P22_Size),
  SIZE(VnIPSocketCtrl1_P23_Size),
  SIZE(VnIPSocketCtrl1_P24_Size),
  SIZE(VnIPSocketCtrl1_P25_Size),
  SIZE(VnIPSocketCtrl1_P26_Size),
  TEXT(VnIPSocketCtrl1_P26),
  SIZE(VnIPSocketCtrl1_P27_Size),
  REAL(VnIPSocketCtrl1_P27),
};

}  // namespace

// Returns 2 for a wrong command line, 1 when the file cannot be opened or closed or the table does
// not match the struct, and 0 for a full list.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  // Opening empties an existing file before the table is checked, so a failed check leaves a
  // partial list behind and the exit status is what tells whether the list is whole.
  std::FILE* file = std::fopen(argv[1], "w");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(file, "# tarn_1_sm parameters: name, offset and count of doubles, type\n");
  // The byte at which the next field has to begin. Two 8-byte fields at 0 and 8 bring it to 16; if
  // the table then skipped an 8-byte member, the following entry would have offset 24 and the loop
  // would stop. Padding between members shows up in the same way.
  size_t next = 0;
  for (const Entry& entry : kEntries) {
    // A gap or an overlap would mean a field of the vector is missing here.
    if (entry.offset != next) {
      std::fprintf(stderr, "%s: offset %zu, expected %zu\n", entry.name, entry.offset, next);
      std::fclose(file);
      return 1;
    }
    next = entry.offset + entry.size;
    // Bytes become counts here: with an 8-byte real_T, a pair of doubles at byte 24 is printed as
    // offset 3 and count 2.
    std::fprintf(file, "%s %zu %zu %s\n", entry.name, entry.offset / sizeof(real_T), entry.size / sizeof(real_T),
                 entry.type);
  }
  // The loop compares an entry with those before it, so members left out after the last entry, or
  // padding at the end of the struct, can be noticed only here.
  if (next != sizeof(Parameters_tarn_1_sm_model)) {
    std::fprintf(stderr, "the list ends at byte %zu of %zu\n", next, sizeof(Parameters_tarn_1_sm_model));
    std::fclose(file);
    return 1;
  }
  // Closing flushes what stdio still buffers, so a write error that first appears in that flush
  // also ends in status 1.
  return std::fclose(file) == 0 ? 0 : 1;
}
