#include "framework/serialization/mat/Matio.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <matio.h>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

#include "platform/base/Log.h"

namespace Matio {

namespace {

const char* const kSource = "Common/Framework/Matio";

bool isNumericClass(int classType) { return classType >= MAT_C_DOUBLE && classType <= MAT_C_UINT64; }

VariableTypes::Type classify(const matvar_t* matvar) {
  if (matvar == nullptr) return VariableTypes::Unknown;
  bool several;
  if (matvar->rank >= 3) {
    several = true;
  } else if (matvar->rank == 2) {
    several = matvar->dims[0] > 1 || matvar->dims[1] > 1;
  } else if (matvar->rank == 1) {
    several = matvar->dims[0] > 1;
  } else {
    return VariableTypes::Unknown;
  }
  switch (matvar->class_type) {
    case MAT_C_CELL:
      return several ? VariableTypes::CellArray : VariableTypes::Cell;
    case MAT_C_STRUCT:
      return several ? VariableTypes::StructureArray : VariableTypes::Structure;
    case MAT_C_CHAR:
      return VariableTypes::String;
    default:
      if (isNumericClass(matvar->class_type)) return several ? VariableTypes::DoubleArray : VariableTypes::Double;
      return VariableTypes::Unknown;
  }
}

bool isUsable(const Variable* field) { return field != nullptr && field->handle != nullptr; }

// Whether the element's members are exactly names, in that order.
bool matchesInOrder(const List<Variable*>& fields, const List<::String>& names) {
  Integer n = 0;
  for (Integer f = 0; f < fields.getCount(); ++f) {
    if (!isUsable(fields[f])) continue;
    if (n >= names.getCount() || !(fields[f]->getName() == names[n])) return false;
    ++n;
  }
  return n == names.getCount();
}

// A null-terminated array of the members' matio variables, element after element; the
// wrappers stop owning them. Null when memory runs out.
matvar_t** takeMembers(const List<Variable*>* elements, int count, const List<::String>& names) {
  const size_t slots = static_cast<size_t>(count) * static_cast<size_t>(names.getCount()) + 1;
  matvar_t** members = static_cast<matvar_t**>(std::calloc(slots, sizeof(matvar_t*)));
  if (members == nullptr) return nullptr;
  size_t at = 0;
  for (int e = 0; e < count; ++e) {
    const List<Variable*>& fields = elements[e];
    if (matchesInOrder(fields, names)) {
      // The usual case: every element has the members in one order.
      for (Integer f = 0; f < fields.getCount(); ++f) {
        if (isUsable(fields[f])) members[at++] = fields[f]->release();
      }
      continue;
    }
    for (Integer n = 0; n < names.getCount(); ++n) {
      matvar_t* member = nullptr;
      for (Integer f = 0; f < fields.getCount() && member == nullptr; ++f) {
        Variable* field = fields[f];
        if (field != nullptr && field->handle != nullptr && field->getName() == names[n]) member = field->release();
      }
      if (member == nullptr) {
        // A member this element lacks: an empty double, so that every element has them all.
        size_t dims[2] = {0, 0};
        member = Mat_VarCreate(names[n].get(), MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, nullptr, 0);
      }
      members[at++] = member;
    }
  }
  return members;
}

void collectNames(const List<Variable*>& fields, List<::String>& names) {
  if (names.isEmpty()) {
    // The first element gives the order; members are named once per structure.
    for (Integer f = 0; f < fields.getCount(); ++f) {
      if (isUsable(fields[f])) names.pushBackItem(fields[f]->getName());
    }
    return;
  }
  if (matchesInOrder(fields, names)) return;
  for (Integer f = 0; f < fields.getCount(); ++f) {
    const Variable* field = fields[f];
    if (field == nullptr || field->handle == nullptr) continue;
    bool known = false;
    for (Integer n = 0; n < names.getCount() && !known; ++n) known = names[n] == field->getName();
    if (!known) names.pushBackItem(field->getName());
  }
}

}  // namespace

// ---- File ----

Status File::open(const Path& file, FileModes::Type mode) {
  (void)close();
  const int access = mode == FileModes::READ ? MAT_ACC_RDONLY : MAT_ACC_RDWR;
  bool exists = FileSystem::fileExists(file);
  if (exists && mode == FileModes::WRITE) {
    if (FileSystem::deleteFile(file) == STATUS_FAILURE) {
      return Log::report(STATUS_FAILURE, "FileSystem::deleteFile(file)", __PRETTY_FUNCTION__, kSource, __LINE__);
    }
    exists = false;
  }
  if (exists || mode == FileModes::READ) {
    // The library allocates what a variable's header claims before it reads the data.
    if (mode == FileModes::READ && !claimsFitTheFile(file)) {
      Log::error("MAT file %0 claims more data than it holds: it is not read", ::String(file.get()));
      return STATUS_FAILURE;
    }
    handle = Mat_Open(file.get(), access);
  } else {
    (void)FileSystem::createFolder(file.getParent());
    const std::time_t now = std::time(nullptr);
    char when[64];
    const char* text = ctime_r(&now, when);
    char header[128];
    std::snprintf(header, sizeof header, "MATLAB 5.0 MAT-file, Created By: Corvane on %s", text != nullptr ? text : "");
    // The version is given: matio's default may be 7.3 (HDF5) in some builds.
    handle = Mat_CreateVer(file.get(), header, MAT_FT_MAT5);
  }
  return handle != nullptr ? STATUS_SUCCESS : STATUS_FAILURE;
}

Status File::close() {
  if (handle == nullptr) return STATUS_SUCCESS;
  const int closed = Mat_Close(handle);
  handle = nullptr;
  return closed == 0 ? STATUS_SUCCESS : STATUS_FAILURE;
}

namespace {

uint32_t wordAt(const std::vector<unsigned char>& bytes, size_t at, bool swapped) {
  uint32_t word;
  std::memcpy(&word, bytes.data() + at, sizeof word);
  return swapped ? __builtin_bswap32(word) : word;
}

// The data elements of bytes[begin, end): each as long as its tag says (a small element holds its
// data in its tag; others are padded to 8 bytes unless compressed), a matrix's own elements
// likewise inside it, all of them filling the range exactly. Their count, or -1.
int wholeElements(const std::vector<unsigned char>& bytes, size_t begin, size_t end, bool swapped, int depth) {
  int count = 0;
  size_t at = begin;
  while (at < end) {
    if (end - at < 8 || depth > 64) return -1;
    const uint32_t type = wordAt(bytes, at, swapped);
    const uint32_t size = wordAt(bytes, at + 4, swapped);
    size_t length = 8;
    if ((type >> 16) == 0) {
      length += type == MAT_T_COMPRESSED ? size : (static_cast<size_t>(size) + 7) / 8 * 8;
      if (length > end - at) return -1;
      if (type == MAT_T_MATRIX && wholeElements(bytes, at + 8, at + 8 + size, swapped, depth + 1) < 0) return -1;
    }
    at += length;
    ++count;
  }
  return at == end ? count : -1;
}

}  // namespace

namespace {

// A data element's tag read from a file: a small element (its type's upper half set) holds up
// to 4 bytes of data in the tag itself.
struct ElementTag {
  uint32_t type = 0;
  uint32_t size = 0;
  uint64_t data = 0;    // where its data begins
  uint64_t length = 0;  // the whole element, tag and padding
};

// Where the checks read a variable's bytes: the file itself, or a compressed variable's stream,
// inflated only as far as the checks read.
class Bytes {
 public:
  virtual ~Bytes() = default;
  virtual bool read(uint64_t at, void* into, size_t count) = 0;
  // Whether the bytes before end are really there. A file's are as far as the ranges checked
  // against its size reach; a stream's only as far as it inflates.
  virtual bool holds(uint64_t end) = 0;
  // An inflated variable is read as the library reads one: see compressedMatrixFits.
  virtual bool inflated() const = 0;
};

class FileBytes final : public Bytes {
 public:
  explicit FileBytes(FILE* stream) : mStream(stream) {}
  bool read(uint64_t at, void* into, size_t count) override {
    return fseeko(mStream, static_cast<off_t>(at), SEEK_SET) == 0 && std::fread(into, 1, count, mStream) == count;
  }
  bool holds(uint64_t) override { return true; }
  bool inflated() const override { return false; }
  FILE* stream() const { return mStream; }

 private:
  FILE* mStream;
};

// The zlib stream of a compressed variable, the `size` bytes of the file from `from`, inflated
// into memory as the checks read it. Never past the promise (the variable's tag and the size it
// gives): a stream that still has bytes there runs past what the variable holds.
class InflatedBytes final : public Bytes {
 public:
  InflatedBytes(FILE* stream, uint64_t from, uint64_t size) : mStream(stream), mNext(from), mLeft(size) {
    mFailed = inflateInit(&mZ) != Z_OK;
  }
  ~InflatedBytes() override { (void)inflateEnd(&mZ); }
  InflatedBytes(const InflatedBytes&) = delete;
  InflatedBytes& operator=(const InflatedBytes&) = delete;

  bool read(uint64_t at, void* into, size_t count) override {
    if (count > UINT64_MAX - at || !holds(at + count)) return false;
    std::memcpy(into, mOut.data() + at, count);
    return true;
  }
  bool holds(uint64_t end) override {
    if (end <= mOut.size()) return true;
    return end <= mLimit && inflateTo(end);
  }
  bool inflated() const override { return true; }
  void setPromise(uint64_t limit) { mLimit = limit; }
  // Whether the stream, inflated up to its promise, has more.
  bool runsPast() {
    if (mOut.size() < mLimit || mEnded) return false;
    unsigned char more;
    return inflateInto(&more, 1) != 0;
  }

 private:
  // In steps that at most double what came: a claim alone allocates nothing.
  bool inflateTo(uint64_t end) {
    while (mOut.size() < end) {
      const size_t had = mOut.size();
      const uint64_t most = std::min<uint64_t>(std::max<uint64_t>(had, 65536), uint64_t{1} << 30);
      const size_t step = static_cast<size_t>(std::min<uint64_t>(end - had, most));
      mOut.resize(had + step);
      const size_t got = inflateInto(mOut.data() + had, step);
      mOut.resize(had + got);
      if (got < step) return false;
    }
    return true;
  }
  // Inflates up to count bytes into out; how many came.
  size_t inflateInto(unsigned char* out, size_t count) {
    mZ.next_out = out;
    mZ.avail_out = static_cast<uInt>(count);
    while (mZ.avail_out > 0 && !mEnded && !mFailed) {
      if (mZ.avail_in == 0) {
        const size_t want = mLeft < sizeof mIn ? static_cast<size_t>(mLeft) : sizeof mIn;
        if (want == 0 || fseeko(mStream, static_cast<off_t>(mNext), SEEK_SET) != 0 ||
            std::fread(mIn, 1, want, mStream) != want) {
          mFailed = true;
          break;
        }
        mNext += want;
        mLeft -= want;
        mZ.next_in = mIn;
        mZ.avail_in = static_cast<uInt>(want);
      }
      const int result = inflate(&mZ, Z_NO_FLUSH);
      mEnded = result == Z_STREAM_END;
      mFailed = result != Z_OK && result != Z_STREAM_END;
    }
    return count - mZ.avail_out;
  }

  FILE* mStream;
  uint64_t mNext;  // the next compressed byte to read, and how many are left
  uint64_t mLeft;
  z_stream mZ{};
  bool mEnded = false;
  bool mFailed = false;
  uint64_t mLimit = 8;  // until the tag is read
  std::vector<unsigned char> mOut;
  unsigned char mIn[16384];
};

bool readWords(Bytes& source, uint64_t at, uint32_t* words, size_t count, bool swapped) {
  if (!source.read(at, words, count * sizeof *words)) return false;
  for (size_t i = 0; swapped && i < count; ++i) words[i] = __builtin_bswap32(words[i]);
  return true;
}

// The tag of the element at `at`, which must lie whole before end.
bool readTag(Bytes& source, uint64_t at, uint64_t end, bool swapped, ElementTag& tag) {
  uint32_t words[2];
  if (end - at < 8 || !readWords(source, at, words, 2, swapped)) return false;
  if ((words[0] >> 16) != 0) {
    tag = {words[0] & 0xFFFF, words[0] >> 16, at + 4, 8};
    return tag.size <= 4;
  }
  tag = {words[0], words[1], at + 8, 8 + (static_cast<uint64_t>(words[1]) + 7) / 8 * 8};
  // (The last element's padding may be cut.) The library allocates by the size before it reads.
  return words[1] <= end - at - 8 && source.holds(tag.data + tag.size);
}

// The bytes of one element of a numeric or text array stored as this data type; 0 for a type
// that does not hold array elements. UTF-8 takes at least one byte a character.
uint64_t storedSize(uint32_t type) {
  switch (type) {
    case MAT_T_INT8:
    case MAT_T_UINT8:
    case MAT_T_UTF8:
      return 1;
    case MAT_T_INT16:
    case MAT_T_UINT16:
    case MAT_T_UTF16:
      return 2;
    case MAT_T_INT32:
    case MAT_T_UINT32:
    case MAT_T_SINGLE:
    case MAT_T_UTF32:
      return 4;
    case MAT_T_INT64:
    case MAT_T_UINT64:
    case MAT_T_DOUBLE:
      return 8;
    default:
      return 0;
  }
}

// Whether every element of [at, end) is a matrix, as the members of a structure or cell array are
// where the library writes them (an empty member too is a matrix of no bytes): the library reads
// no other kind of element there.
bool membersAreMatrices(Bytes& source, uint64_t at, uint64_t end, bool swapped) {
  while (at < end && end - at >= 8) {
    uint32_t words[2];
    if (!readWords(source, at, words, 2, swapped) || words[0] != MAT_T_MATRIX || words[1] > end - at - 8) return false;
    at += 8 + (static_cast<uint64_t>(words[1]) + 7) / 8 * 8;
  }
  return true;
}

// Whether what the matrix in [begin, end) claims through its dimensions fits in it: a numeric or
// text array's real part holds that many elements, and a structure's, cell's or function
// handle's members (each a matrix of at least its 8-byte tag, and nothing but matrices in a
// file's own bytes) fit in what follows its header, which `members` is then set to (0 for a
// matrix without members). The library allocates by the dimensions before it reads a member. A
// sparse array's indices must be 32-bit integers and its values numbers, as the library reads
// them by their elements alone. Objects of other kinds and empty matrices (a structure's missing
// member) are not looked at.
bool matrixClaimsFit(Bytes& source, uint64_t begin, uint64_t end, bool swapped, uint64_t& members) {
  ElementTag flags, dims, name;
  members = 0;
  if (begin == end) return true;
  uint32_t flagWords[2];
  if (!readTag(source, begin, end, swapped, flags) || flags.size < 8 ||
      !readWords(source, flags.data, flagWords, 2, swapped)) {
    return false;
  }
  const uint32_t classType = flagWords[0] & 0xFF;
  uint64_t at = begin + flags.length;
  // The header's elements have the types the format gives them: what the library reads of other
  // ones is not what they lay out.
  if (at >= end || !readTag(source, at, end, swapped, dims) || dims.type != MAT_T_INT32 || dims.size % 4 != 0 ||
      dims.size < 8) {
    return false;
  }
  // The count of elements; saturated, so that any overflowing claim stays too large.
  uint64_t count = 1;
  for (uint32_t d = 0; d < dims.size / 4; ++d) {
    uint32_t extent;
    if (!readWords(source, dims.data + 4 * d, &extent, 1, swapped)) return false;
    count = extent != 0 && count > UINT64_MAX / extent ? UINT64_MAX : count * extent;
  }
  at += dims.length;
  if (at >= end || !readTag(source, at, end, swapped, name) || name.type != MAT_T_INT8) return false;
  at += name.length;
  const bool numeric = isNumericClass(static_cast<int>(classType)) || classType == MAT_C_CHAR;
  if (numeric) {
    if (count == 0) return true;
    ElementTag real;
    if (at >= end || !readTag(source, at, end, swapped, real)) return false;
    const uint64_t each = storedSize(real.type);
    return each != 0 && count <= real.size / each;
  }
  // (A name's padding may run to the end.)
  const auto rest = [&] { return at < end ? end - at : 0; };
  // The library reads a function handle's elements as it reads cells: a matrix each, after room
  // for all of them (a file of 729 bytes claimed 6 GB that way).
  if (classType == MAT_C_CELL || classType == MAT_C_FUNCTION) {
    members = at;
    return count <= rest() / 8 && source.holds(at + 8 * count) &&
           (source.inflated() || membersAreMatrices(source, at, end, swapped));
  }
  if (classType == MAT_C_SPARSE) {
    // The row indices, the column starts (32-bit integers both) and the values, which the
    // library reads by their elements' types and sizes.
    ElementTag rows, starts, values;
    if (at >= end || !readTag(source, at, end, swapped, rows)) return false;
    at += rows.length;
    if (at >= end || !readTag(source, at, end, swapped, starts)) return false;
    at += starts.length;
    if (at >= end || !readTag(source, at, end, swapped, values)) return false;
    const auto isIndex = [](uint32_t type) { return type == MAT_T_INT32 || type == MAT_T_UINT32; };
    return isIndex(rows.type) && isIndex(starts.type) && storedSize(values.type) != 0;
  }
  if (classType != MAT_C_STRUCT) return true;
  // A structure: the length of each field name, the names, then count matrices for each field.
  ElementTag nameLength, names;
  uint32_t lengthWord;
  if (at >= end || !readTag(source, at, end, swapped, nameLength) || nameLength.type != MAT_T_INT32 ||
      nameLength.size < 4 || !readWords(source, nameLength.data, &lengthWord, 1, swapped)) {
    return false;
  }
  at += nameLength.length;
  if (at >= end || !readTag(source, at, end, swapped, names) || names.type != MAT_T_INT8) return false;
  if (lengthWord == 0) return names.size == 0;
  // The library reads as many names as whole lengths fit in the element and the next element
  // after those alone: names that are no whole number of lengths would lead it into them.
  if (names.size % lengthWord != 0) return false;
  at += names.length;
  const uint64_t fields = names.size / lengthWord;
  members = at;
  if (!source.inflated() && !membersAreMatrices(source, at, end, swapped)) return false;
  if (fields == 0 || count == 0) return true;
  return count <= rest() / 8 / fields && source.holds(at + 8 * count * fields);
}

// Whether the matrix in [begin, end) of an inflated variable claims what it holds, as the library
// reads it: its header's claims as an uncompressed one's, then, of a structure, cell or function
// handle, member after member by their tags, each checked the same way. The library's own writer
// gives a text inside a compressed variable more than its elements fill (two bytes a character,
// one written), and so the matrices around it: only the elements the library reads are looked
// at, a matrix may hold more than they fill, and the members end where the library stops
// reading them (at one that is no matrix, or where the stream ends). Deeper than 64 matrices the
// walk stops (accepted).
bool compressedMatrixFits(Bytes& source, uint64_t begin, uint64_t end, bool swapped, int depth) {
  uint64_t at = 0;
  if (depth > 64) return true;
  if (!matrixClaimsFit(source, begin, end, swapped, at)) return false;
  while (at != 0 && at < end && end - at >= 8) {
    uint32_t tag[2];
    if (!readWords(source, at, tag, 2, swapped) || (tag[1] != 0 && tag[0] != MAT_T_MATRIX)) return true;
    if (tag[1] % 8 != 0 || tag[1] > end - at - 8 ||
        !compressedMatrixFits(source, at + 8, at + 8 + tag[1], swapped, depth + 1)) {
      return false;
    }
    at += 8 + tag[1];
  }
  return true;
}

// Whether the compressed variable whose stream is the `size` bytes of the file from `from` holds
// what it claims: one matrix (the library skips a variable of another kind), checked as it is
// read. A stream that does not inflate to a tag, or runs past what the tag promises, is refused.
bool compressedFits(FILE* stream, uint64_t from, uint32_t size, bool swapped) {
  InflatedBytes source(stream, from, size);
  uint32_t tag[2];
  if (!readWords(source, 0, tag, 2, swapped)) return false;
  if (tag[0] != MAT_T_MATRIX) return true;
  if (tag[1] == 0 || tag[1] % 8 != 0) return false;
  source.setPromise(8 + static_cast<uint64_t>(tag[1]));
  return compressedMatrixFits(source, 8, 8 + static_cast<uint64_t>(tag[1]), swapped, 1) && !source.runsPast();
}

// Whether the data elements of [begin, end) of a file each fit in what holds them, a matrix's
// own elements in the matrix, and what each matrix claims by its dimensions fits in it: only
// the tags and a matrix's header are read; a compressed variable is inflated as far as its
// checks read. Deeper than 64 matrices the walk stops (accepted).
bool elementsFit(FileBytes& file, uint64_t begin, uint64_t end, bool swapped, int depth) {
  if (depth > 64) return true;
  uint64_t at = begin;
  while (end - at >= 8) {
    uint32_t tag[2];
    if (!readWords(file, at, tag, 2, swapped)) return false;
    const uint32_t type = tag[0];
    const uint32_t size = tag[1];
    uint64_t length = 8;
    if ((type >> 16) == 0) {
      if (size > end - at - 8) return false;
      // A matrix is whole elements, each padded to 8 bytes: the library steps over one by its size
      // alone, and a variable of the file's own always has a header (no member is empty there).
      if (type == MAT_T_MATRIX && (size % 8 != 0 || (depth == 0 && size == 0))) return false;
      uint64_t members;
      if (type == MAT_T_MATRIX && (!matrixClaimsFit(file, at + 8, at + 8 + size, swapped, members) ||
                                   !elementsFit(file, at + 8, at + 8 + size, swapped, depth + 1))) {
        return false;
      }
      // The library inflates only the file's own variables.
      if (type == MAT_T_COMPRESSED && depth == 0 && !compressedFits(file.stream(), at + 8, size, swapped)) return false;
      length += type == MAT_T_COMPRESSED ? size : (static_cast<uint64_t>(size) + 7) / 8 * 8;
    }
    if (length > end - at) break;  // the padding of the last element, cut: not a claim
    at += length;
  }
  return true;
}

// The bytes of one element of a version 4 matrix stored with precision digit p; 0 for none.
uint64_t version4Size(uint32_t p) {
  static const uint64_t sizes[] = {8, 4, 4, 2, 2, 1};
  return p < sizeof sizes / sizeof *sizes ? sizes[p] : 0;
}

// Whether each matrix of a version 4 file (no header of its own: a matrix follows the other,
// each a 20-byte header, its name, its real and imaginary data) holds what its rows, columns
// and precision claim. A header that is not a version 4 one in either byte order ends the walk:
// the library refuses it.
bool version4Fits(Bytes& file, uint64_t size) {
  uint64_t at = 0;
  while (size - at >= 20) {
    uint32_t words[5];
    if (!readWords(file, at, words, 5, false)) return false;
    // The type is read in whichever byte order makes it one; the thousands digit of the type then
    // gives the order of the other words (0 little-endian, 1 big-endian), as the library reads
    // them, even where it contradicts the order the type was read in.
    const uint32_t type = words[0] > 4052 ? __builtin_bswap32(words[0]) : words[0];
    if (type > 1052 || (type / 100) % 10 != 0) return true;
    for (int w = 1; w < 5 && type >= 1000; ++w) words[w] = __builtin_bswap32(words[w]);
    const uint64_t each = version4Size((type / 10) % 10);
    if (each == 0) return true;
    const uint64_t rows = words[1], columns = words[2], names = words[4];
    // A sparse matrix is stored as rows of its entries' row, column and value (and imaginary
    // part): the library sizes its indices by the rows alone.
    if (type % 10 == 2 && columns < 3) return false;
    const uint64_t parts = words[3] != 0 ? 2 : 1;
    const uint64_t room = size - at - 20;
    if (names > room || (rows != 0 && columns > (room - names) / rows / each / parts)) return false;
    at += 20 + names + rows * columns * each * parts;
  }
  return true;
}

}  // namespace

bool claimsFitTheFile(const Path& file) {
  FILE* stream = std::fopen(file.get(), "rb");
  if (stream == nullptr) return true;
  unsigned char header[128];
  bool fit = true;
  struct stat status {};
  FileBytes bytes(stream);
  if (std::fread(header, sizeof header, 1, stream) == 1 && fstat(fileno(stream), &status) == 0) {
    const bool swapped = header[126] == 'M' && header[127] == 'I';
    const bool level5 = (header[126] == 'I' && header[127] == 'M' && header[124] == 0x00 && header[125] == 0x01) ||
                        (swapped && header[124] == 0x01 && header[125] == 0x00);
    // Version 7.3 is an HDF5 file, which the library reads through that one; what is neither
    // the library tries as version 4.
    const bool level73 = (header[126] == 'I' && header[127] == 'M' && header[124] == 0x00 && header[125] == 0x02) ||
                         (swapped && header[124] == 0x02 && header[125] == 0x00);
    if (level5) {
      fit = elementsFit(bytes, 128, static_cast<uint64_t>(status.st_size), swapped, 0);
    } else if (!level73) {
      fit = version4Fits(bytes, static_cast<uint64_t>(status.st_size));
    }
  } else if (fstat(fileno(stream), &status) == 0) {
    fit = version4Fits(bytes, static_cast<uint64_t>(status.st_size));
  }
  std::fclose(stream);
  return fit;
}

int wholeVariables(const Path& file) {
  FILE* stream = std::fopen(file.get(), "rb");
  if (stream == nullptr) return -1;
  std::vector<unsigned char> bytes;
  unsigned char piece[65536];
  for (size_t n; (n = std::fread(piece, 1, sizeof piece, stream)) > 0;) bytes.insert(bytes.end(), piece, piece + n);
  const bool failed = std::ferror(stream) != 0;
  std::fclose(stream);
  // The 128-byte header ends with the version and the endian mark ("IM" as this machine writes).
  if (failed || bytes.size() < 128) return -1;
  const bool swapped = bytes[126] == 'M' && bytes[127] == 'I';
  if (!swapped && !(bytes[126] == 'I' && bytes[127] == 'M')) return -1;
  return wholeElements(bytes, 128, bytes.size(), swapped, 0);
}

Variable* File::getNextVar() {
  if (handle == nullptr) return nullptr;
  // Read whole: the walk needs every member's data.
  matvar_t* matvar = Mat_VarReadNext(handle);
  return matvar != nullptr ? new Variable(handle, matvar, true) : nullptr;
}

Variable* File::createVariable(const ::String& name, void* data, int classType, int dataType, int dim0, int dim1,
                               int flags) {
  size_t dims[2] = {static_cast<size_t>(dim0 < 0 ? 0 : dim0), static_cast<size_t>(dim1 < 0 ? 0 : dim1)};
  matvar_t* matvar = Mat_VarCreate(name.get(), static_cast<matio_classes>(classType),
                                   static_cast<matio_types>(dataType), 2, dims, data, flags);
  return matvar != nullptr ? new Variable(handle, matvar, true) : nullptr;
}

Variable* File::createVariable(const ::String& name, const ::String& data) {
  // Copied by matio; an empty text still needs an address.
  char empty = 0;
  void* bytes = data.isEmpty() ? &empty : const_cast<char*>(data.get());
  return createVariable(name, bytes, MAT_C_CHAR, MAT_T_INT8, 1, data.getCount(), 0);
}

Variable* File::createVariable(const ::String& name, double data) {
  return createVariable(name, &data, MAT_C_DOUBLE, MAT_T_DOUBLE, 1, 1, 0);
}

Variable* File::createVariable(const ::String& name, const List<double>& data) {
  return createVariable(name, data, 1, data.getCount());
}

Variable* File::createVariable(const ::String& name, const List<double>& data, int m, int n) {
  if (m < 0 || n < 0 || static_cast<Integer>(m) * n != data.getCount()) return nullptr;
  double none = 0;
  void* values = data.isEmpty() ? &none : const_cast<double*>(data.getBegin());
  return createVariable(name, values, MAT_C_DOUBLE, MAT_T_DOUBLE, m, n, 0);
}

Variable* File::createVariable(const ::String& name, const List<::String>& data) {
  const int count = data.getCount();
  matvar_t** cells = static_cast<matvar_t**>(std::calloc(static_cast<size_t>(count) + 1, sizeof(matvar_t*)));
  if (cells == nullptr) return nullptr;
  for (int i = 0; i < count; ++i) {
    Variable* cell = createVariable(::String(), data[i]);
    cells[i] = cell != nullptr ? cell->release() : nullptr;
    delete cell;
  }
  Variable* array = createVariable(name, cells, MAT_C_CELL, MAT_T_CELL, 1, count, 0);
  if (array == nullptr) {
    for (int i = 0; i < count; ++i) Mat_VarFree(cells[i]);
  }
  std::free(cells);
  return array;
}

Variable* File::createVariable(const ::String& name, const List<Variable*>& fields) {
  List<::String> names;
  collectNames(fields, names);
  if (names.isEmpty()) {
    size_t dims[2] = {1, 1};
    matvar_t* empty = Mat_VarCreateStruct(name.get(), 2, dims, nullptr, 0);
    return empty != nullptr ? new Variable(handle, empty, true) : nullptr;
  }
  matvar_t** members = takeMembers(&fields, 1, names);
  if (members == nullptr) return nullptr;
  Variable* structure = createVariable(name, members, MAT_C_STRUCT, MAT_T_STRUCT, 1, 1, 0);
  if (structure == nullptr) {
    for (Integer i = 0; i < names.getCount(); ++i) Mat_VarFree(members[i]);
  }
  std::free(members);
  return structure;
}

Variable* File::createVariable(const ::String& name, const List<List<Variable*>>& structures) {
  const int count = structures.getCount();
  List<::String> names;
  for (int e = 0; e < count; ++e) collectNames(structures[e], names);
  if (count == 0 || names.isEmpty()) {
    size_t dims[2] = {1, static_cast<size_t>(count == 0 ? 1 : count)};
    matvar_t* empty = Mat_VarCreateStruct(name.get(), 2, dims, nullptr, 0);
    return empty != nullptr ? new Variable(handle, empty, true) : nullptr;
  }
  matvar_t** members = takeMembers(structures.getBegin(), count, names);
  if (members == nullptr) return nullptr;
  Variable* array = createVariable(name, members, MAT_C_STRUCT, MAT_T_STRUCT, 1, count, 0);
  if (array == nullptr) {
    for (Integer i = 0; i < count * names.getCount(); ++i) Mat_VarFree(members[i]);
  }
  std::free(members);
  return array;
}

// ---- Variable ----

Variable::Variable(_mat_t* matfile, matvar_t* matvar, bool destroy)
    : fileHandle(matfile), handle(matvar), destroyable(destroy), type(VariableTypes::Unknown) {
  if (handle != nullptr && handle->name != nullptr) name = handle->name;
  setDataType();
}

Variable::~Variable() {
  if (mSlab != nullptr) {
    // The slab's member pointers belong to the parent: only its own array goes.
    std::free(mSlab->data);
    mSlab->data = nullptr;
    Mat_VarFree(mSlab);
  }
  if (destroyable && handle != nullptr) Mat_VarFree(handle);
}

void Variable::setDataType() { type = classify(handle); }

matvar_t* Variable::release() {
  destroyable = false;
  return handle;
}

Status Variable::checkData() {
  if (handle == nullptr) return STATUS_FAILURE;
  if (handle->data != nullptr || handle->nbytes == 0) return STATUS_SUCCESS;
  return fileHandle != nullptr && Mat_VarReadDataAll(fileHandle, handle) == 0 && handle->data != nullptr
             ? STATUS_SUCCESS
             : STATUS_FAILURE;
}

int Variable::getStructFieldsCount() const {
  return handle != nullptr && handle->class_type == MAT_C_STRUCT ? static_cast<int>(Mat_VarGetNumberOfFields(handle))
                                                                 : 0;
}

Variable* Variable::getStructField(const ::String& fieldName) const {
  const int count = getStructFieldsCount();
  if (count == 0 || handle->data == nullptr) return nullptr;
  // The names are looked up here: matio's own lookup follows a missing name of a damaged file.
  char* const* names = Mat_VarGetStructFieldnames(handle);
  if (names == nullptr) return nullptr;
  for (int i = 0; i < count; ++i) {
    if (names[i] != nullptr && std::strcmp(names[i], fieldName.get()) == 0) return getStructField(i);
  }
  return nullptr;
}

Variable* Variable::getStructField(int index) const {
  if (index < 0 || index >= getStructFieldsCount() || handle->data == nullptr) return nullptr;
  // matio counts fields from 1.
  int position = index + 1;
  matvar_t* field = Mat_VarGetStructField(handle, &position, MAT_BY_INDEX, 0);
  return field != nullptr ? new Variable(fileHandle, field, false) : nullptr;
}

int Variable::getArrayItemsCount() const {
  if (handle == nullptr) return 0;
  if (handle->rank == 2) return static_cast<int>(handle->dims[0] * handle->dims[1]);
  if (handle->rank == 1) return static_cast<int>(handle->dims[0]);
  return 0;
}

Variable* Variable::getArrayItem(int i) const {
  if (type != VariableTypes::StructureArray || handle->rank > 2 || i < 0 || i >= getArrayItemsCount()) return nullptr;
  if (getStructFieldsCount() == 0 || handle->data == nullptr) return nullptr;
  const int rows = static_cast<int>(handle->dims[0]);
  int start[2] = {handle->rank == 1 ? i : i % rows, handle->rank == 1 ? 0 : i / rows};
  int stride[2] = {1, 1};
  int edge[2] = {1, 1};
  matvar_t* slab = Mat_VarGetStructs(handle, start, stride, edge, 0);
  if (slab == nullptr) return nullptr;
  slab->dims[0] = 1;
  slab->dims[1] = 1;
  Variable* item = new Variable(fileHandle, slab, false);
  item->mSlab = slab;
  return item;
}

Status Variable::getData(::String& value) const {
  if (handle == nullptr || handle->class_type != MAT_C_CHAR) return STATUS_FAILURE;
  value.clear();
  if (handle->data == nullptr) return STATUS_SUCCESS;
  const size_t count = handle->data_size > 0 ? handle->nbytes / static_cast<size_t>(handle->data_size) : 0;
  // A damaged file may claim a text longer than any text can be.
  if (count >= static_cast<size_t>(ListBase<char>::MAX_COUNT)) return STATUS_FAILURE;
  if (handle->data_size == 1) {
    value.set(static_cast<const char*>(handle->data), static_cast<int>(count));
  } else if (handle->data_size == 2) {
    // 16-bit characters: ours are 8-bit.
    const U16* wide = static_cast<const U16*>(handle->data);
    for (size_t k = 0; k < count; ++k) value.append(wide[k] <= 0xFF ? static_cast<char>(wide[k]) : '?');
  } else {
    return STATUS_FAILURE;
  }
  return STATUS_SUCCESS;
}

Status Variable::getData(double& value) const {
  if (handle == nullptr || handle->class_type != MAT_C_DOUBLE) return STATUS_FAILURE;
  if (handle->data == nullptr || handle->nbytes < sizeof(double)) {
    const U64 bits = 0x7ff0000080000001ull;
    std::memcpy(&value, &bits, sizeof value);
    return STATUS_SUCCESS;
  }
  // A complex variable's data is the pair of its real and imaginary parts, not the numbers.
  const void* first = handle->isComplex ? static_cast<const mat_complex_split_t*>(handle->data)->Re : handle->data;
  if (first == nullptr) return STATUS_FAILURE;
  std::memcpy(&value, first, sizeof value);
  return STATUS_SUCCESS;
}

Status Variable::getNumber(double& value) const {
  // A complex number has no value for a real field, whatever its class.
  if (handle == nullptr || !isNumericClass(handle->class_type) || handle->isComplex) return STATUS_FAILURE;
  if (handle->class_type == MAT_C_DOUBLE) return getData(value);
  if (handle->data == nullptr || handle->nbytes < static_cast<size_t>(handle->data_size)) {
    return STATUS_FAILURE;
  }
  const void* data = handle->data;
  switch (handle->data_type) {
    case MAT_T_SINGLE: value = *static_cast<const float*>(data); break;
    case MAT_T_INT8: value = *static_cast<const int8_t*>(data); break;
    case MAT_T_UINT8: value = *static_cast<const uint8_t*>(data); break;
    case MAT_T_INT16: value = *static_cast<const int16_t*>(data); break;
    case MAT_T_UINT16: value = *static_cast<const uint16_t*>(data); break;
    case MAT_T_INT32: value = *static_cast<const int32_t*>(data); break;
    case MAT_T_UINT32: value = *static_cast<const uint32_t*>(data); break;
    case MAT_T_INT64: value = static_cast<double>(*static_cast<const int64_t*>(data)); break;
    case MAT_T_UINT64: value = static_cast<double>(*static_cast<const uint64_t*>(data)); break;
    case MAT_T_DOUBLE: value = *static_cast<const double*>(data); break;
    default: return STATUS_FAILURE;
  }
  return STATUS_SUCCESS;
}

Status Variable::save() {
  if (fileHandle == nullptr || handle == nullptr) return STATUS_FAILURE;
  return Mat_VarWrite(fileHandle, handle, MAT_COMPRESSION_NONE) == 0 ? STATUS_SUCCESS : STATUS_FAILURE;
}

// ---- enumerables ----

bool FileVarsEnumerable::getNext(Variable*& item) {
  item = matFile != nullptr ? matFile->getNextVar() : nullptr;
  return item != nullptr;
}

VarVarsEnumerable::VarVarsEnumerable(Variable* const& variable) : matVar(variable), index(0), count(0) {
  if (matVar == nullptr) return;
  switch (matVar->getDataType()) {
    case VariableTypes::Structure:
      count = matVar->getStructFieldsCount();
      break;
    case VariableTypes::StructureArray:
      // Structures without members hold nothing to read, however many the dimensions claim (they
      // take no bytes of the file).
      if (matVar->getStructFieldsCount() == 0 || matVar->handle->data == nullptr) break;
      [[fallthrough]];
    case VariableTypes::DoubleArray:
    case VariableTypes::StringArray:
    case VariableTypes::CellArray:
      // Ranks above 2 have no items here.
      count = matVar->handle->rank <= 2 ? matVar->getArrayItemsCount() : 0;
      break;
    default:
      count = 0;
      break;
  }
}

ArrayElementsEnumerable::ArrayElementsEnumerable(Variable* const& variable) : matVar(variable), index(0), count(0) {
  if (matVar == nullptr || matVar->handle == nullptr || matVar->handle->rank > 2) return;
  const matvar_t* array = matVar->handle;
  if (array->class_type == MAT_C_CELL || isNumericClass(array->class_type)) count = matVar->getArrayItemsCount();
  // No data read, or less than the dimensions say: nothing to hand out.
  const size_t needed = static_cast<size_t>(count) * static_cast<size_t>(array->data_size > 0 ? array->data_size : 0);
  if (array->data == nullptr || array->data_size <= 0 || array->nbytes < needed) count = 0;
}

bool ArrayElementsEnumerable::getNext(Variable*& item) {
  if (index >= count) return false;
  item = nullptr;
  matvar_t* array = matVar->handle;
  const size_t at = static_cast<size_t>(index++);
  if (array->class_type == MAT_C_CELL) {
    matvar_t* cell = Mat_VarGetCell(array, static_cast<int>(at));
    const bool plain = cell != nullptr && (cell->class_type == MAT_C_CHAR ||
                                           (isNumericClass(cell->class_type) && !cell->isComplex &&
                                            classify(cell) == VariableTypes::Double));
    if (plain) item = new Variable(matVar->fileHandle, cell, false);
    return true;
  }
  if (array->isComplex) return true;
  size_t dims[2] = {1, 1};
  // A scalar over the element's bytes, which stay the array's (matio frees no data it did not copy).
  matvar_t* element = Mat_VarCreate(nullptr, array->class_type, array->data_type, 2, dims,
                                    static_cast<char*>(array->data) + at * static_cast<size_t>(array->data_size),
                                    MAT_F_DONT_COPY_DATA);
  if (element != nullptr) item = new Variable(matVar->fileHandle, element, true);
  return true;
}

bool VarVarsEnumerable::getNext(Variable*& item) {
  if (index >= count) return false;
  item = matVar->getDataType() == VariableTypes::Structure ? matVar->getStructField(static_cast<int>(index))
                                                            : matVar->getArrayItem(static_cast<int>(index));
  ++index;
  return true;
}

}  // namespace Matio
