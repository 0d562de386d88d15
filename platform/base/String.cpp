/*
 * Keeps text in a character list whose count leaves out the terminating zero behind it. Text comes
 * in through set and append, which make room, copy the characters and let setLength write count
 * and terminator last. A String can also show a lent buffer; methods that change characters first
 * go through keepCharacters, directly or by way of ensureRoom and setLength, so that they write to
 * a copy of its own. On this rest the searches, the splitting and quoting of parameters, the
 * filling of placeholders and the conversion from UTF-8.
 */
#include "platform/base/String.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

constexpr Natural kMinimumRoom = 16;

Natural lengthOf(const char* text) { return text != nullptr ? static_cast<Natural>(std::strlen(text)) : 0; }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

String::String(const char* text) { set(text); }

String::String(const char* text, int count) { set(text, count); }

String::String(const String& other) { set(other.get(), other.getCount()); }

// The list's move would copy only the characters of a lent buffer, not the terminator.
String::String(String&& other) noexcept {
  if (other.mData.isLent()) {
    set(other.get(), other.getCount());
  } else {
    mData = static_cast<List<char>&&>(other.mData);
  }
}

String& String::operator=(const String& other) {
  if (this != &other) set(other.get(), other.getCount());
  return *this;
}

String& String::operator=(String&& other) noexcept {
  if (this == &other) return *this;
  // Only two strings that own their characters exchange them by a list move; with a lent buffer on
  // either side the text is copied.
  if (mData.isLent() || other.mData.isLent()) return set(other.get(), other.getCount());
  mData = static_cast<List<char>&&>(other.mData);
  return *this;
}

String& String::operator=(const char* text) { return set(text); }

// Shows count characters of a foreign buffer without copying them. The capacity passed on is count
// + 1, so the caller has to provide the terminator at text[count] and keep the buffer alive while
// it is lent. A null text or a count of 0 leaves the string empty.
void String::lend(const char* text, int count) {
  if (isLent()) {
    dropLent();
  } else {
    mData.clear();
  }
  if (text == nullptr || count <= 0) return;
  Buffer<char>::CodeType code(mData);
  code.shareBuffer(reinterpret_cast<Byte*>(const_cast<char*>(text)), static_cast<Natural>(count),
                   static_cast<Natural>(count) + 1);
}

void String::dropLent() {
  mData.replaceCount(0);
  Buffer<char>::CodeType code(mData);
  code.deleteBuffer();
}

void String::keepCharacters() {
  if (!isLent()) return;
  // The copy must be complete before dropLent, after which get() no longer leads to the lent text.
  String own(get(), getCount());
  dropLent();
  mData = static_cast<List<char>&&>(own.mData);
}

void String::ensureRoom(Natural length) {
  keepCharacters();
  const Natural needed = length + 1;
  if (static_cast<Natural>(mData.getCapacity()) >= needed) return;
  // Doubling keeps a series of appends from reallocating each time. From a capacity of 16, a
  // length of 20 needs 21 and asks for 32; a length of 50 needs 51, more than the double, and asks
  // for just that.
  const Natural grown = std::max({needed, static_cast<Natural>(mData.getCapacity()) * 2, kMinimumRoom});
  mData.setCapacity(static_cast<int>(std::min(grown, ListBase<char>::MAX_COUNT)));
  VORN_ASSERT(static_cast<Natural>(mData.getCapacity()) >= needed, "Platform/String");
}

// Expects room for length + 1 characters, which callers that grow the text get from ensureRoom
// beforehand. The terminator lies just past the count and is not part of it.
void String::setLength(Natural length) {
  keepCharacters();
  mData.setCount(static_cast<int>(length));
  mData.data[length] = '\0';
}

char* String::getBuffer() {
  // Even an empty string gets memory here, so the result can be written to. The pointer holds only
  // until the string next changes its buffer.
  ensureRoom(static_cast<Natural>(getCount()));
  mData.data[getCount()] = '\0';
  return mData.data;
}

String& String::set(const char* text) { return set(text, static_cast<int>(lengthOf(text))); }

String& String::setOther(const char* text, int count) {
  if (text == nullptr || count <= 0) {
    // A string that has no memory yet is empty already, and there is no place to write a
    // terminator.
    if (mData.data != nullptr) setLength(0);
    return *this;
  }
  const Natural length = static_cast<Natural>(count);
  // The text may be a part of this string: keep it until it is copied.
  if (mData.data != nullptr && text >= mData.data && text < mData.data + mData.getCapacity()) {
    const String copy(text, count);
    return set(copy.get(), copy.getCount());
  }
  ensureRoom(length);
  std::memcpy(mData.data, text, length);
  setLength(length);
  return *this;
}

// Cuts the text or extends it with zero bytes: "abc" set to 2 becomes "ab", and set to 5 it keeps
// its three characters and gains two zeros.
String& String::set(int count) {
  const Natural length = count > 0 ? static_cast<Natural>(count) : 0;
  const Natural old = static_cast<Natural>(getCount());
  if (length == 0 && mData.data == nullptr) return *this;
  ensureRoom(length);
  if (length > old) std::memset(mData.data + old, 0, length - old);
  setLength(length);
  return *this;
}

String& String::append(const char* text) { return append(text, static_cast<int>(lengthOf(text))); }

String& String::appendOther(const char* text, int count) {
  if (text == nullptr || count <= 0) return *this;
  // ensureRoom may move the characters, which would leave text pointing at freed memory. A string
  // appended to itself therefore goes through a copy, and the second call, whose text lies
  // outside, takes the plain path.
  if (mData.data != nullptr && text >= mData.data && text < mData.data + mData.getCapacity()) {
    const String copy(text, count);
    return append(copy.get(), copy.getCount());
  }
  const Natural old = static_cast<Natural>(getCount());
  const Natural length = old + static_cast<Natural>(count);
  ensureRoom(length);
  std::memcpy(mData.data + old, text, static_cast<Natural>(count));
  setLength(length);
  return *this;
}

void String::popBackItem() {
  if (!isEmpty()) setLength(static_cast<Natural>(getCount()) - 1);
}

// An empty prefix fits any string. The length is compared first, so memcmp does not run past the
// end.
bool String::beginsWith(const char* prefix) const {
  const Natural n = lengthOf(prefix);
  return n <= static_cast<Natural>(getCount()) && std::memcmp(get(), prefix, n) == 0;
}

bool String::endsWith(const char* suffix) const {
  const Natural n = lengthOf(suffix);
  const Natural count = static_cast<Natural>(getCount());
  return n <= count && std::memcmp(get() + count - n, suffix, n) == 0;
}

Integer String::indexOf(char c, int from) const {
  const Integer count = getCount();
  for (Integer i = std::max(from, 0); i < count; ++i) {
    if (mData.data[i] == c) return i;
  }
  return -1;
}

Integer String::indexOf(const char* text, int from) const {
  const Integer n = static_cast<Integer>(lengthOf(text));
  const Integer count = getCount();
  // The last start tried is count - n: looking for "cd" in "abcd" tries 0, 1 and 2. A negative
  // from counts as 0.
  for (Integer i = std::max(from, 0); i + n <= count; ++i) {
    if (std::memcmp(get() + i, text, static_cast<MemSize>(n)) == 0) return i;
  }
  return -1;
}

Integer String::lastIndexOf(char c) const {
  for (Integer i = getCount() - 1; i >= 0; --i) {
    if (mData.data[i] == c) return i;
  }
  return -1;
}

// Out-of-range values are clipped, and a negative count means up to the end. Of "abcdef", start 4
// with count 10 gives "ef", start 2 with count -1 gives "cdef", and start 9 gives an empty string.
String String::getSubString(int start, int count) const {
  const Integer length = getCount();
  start = std::clamp(start, 0, length);
  const Integer available = length - start;
  const Integer n = count < 0 ? available : std::min(count, available);
  return String(get() + start, n);
}

void String::replace(char from, char to) {
  keepCharacters();
  const Integer count = getCount();
  for (Integer i = 0; i < count; ++i) {
    if (mData.data[i] == from) mData.data[i] = to;
  }
}

void String::setUpperCase() {
  keepCharacters();
  const Integer count = getCount();
  // toupper is defined for unsigned char values, and a plain char above 0x7F may be negative. Each
  // byte is converted alone, so a UTF-8 sequence is not treated as one letter.
  for (Integer i = 0; i < count; ++i) mData.data[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(mData.data[i])));
}

void String::setLowerCase() {
  keepCharacters();
  const Integer count = getCount();
  for (Integer i = 0; i < count; ++i) mData.data[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(mData.data[i])));
}

// Splits at blanks that lie outside quotes and square brackets. Outside brackets, quotes are
// dropped and join with their neighbours: a"b c"d is the one parameter ab cd, and "" is an empty
// one. Inside brackets all stays as written, so [x "y z"] is one parameter with its quotes. An
// unclosed quote or bracket gives STATUS_FAILURE, but the parameters are added all the same.
Status String::parseParameters(List<String>& parameters) const {
  const char* p = get();
  const char* const end = p + getCount();
  Status status = STATUS_SUCCESS;
  while (true) {
    while (p != end && isBlank(*p)) ++p;
    if (p == end) break;
    String parameter;
    int depth = 0;
    while (p != end && (depth > 0 || !isBlank(*p))) {
      // A run of plain characters goes in at once.
      const char* run = p;
      while (p != end && *p != '"' && *p != '[' && *p != ']' && (depth > 0 || !isBlank(*p))) ++p;
      if (p != run) {
        parameter.append(run, static_cast<int>(p - run));
        continue;
      }
      const char c = *p++;
      if (c == '"' && depth == 0) {
        bool closed = false;
        while (p != end) {
          const char q = *p++;
          if (q == '"') {
            closed = true;
            break;
          }
          // Only a quote or a backslash can be escaped; before other characters the backslash is
          // kept, so "C:\dir" comes out with it.
          if (q == '\\' && p != end && (*p == '"' || *p == '\\')) {
            parameter.append(*p++);
          } else {
            parameter.append(q);
          }
        }
        if (!closed) status = STATUS_FAILURE;
        continue;
      }
      if (c == '[') ++depth;
      // A closing bracket that was never opened is plain text and must not take the depth below 0.
      if (c == ']' && depth > 0) --depth;
      parameter.append(c);
    }
    if (depth > 0) status = STATUS_FAILURE;
    parameters.pushBackItem(static_cast<String&&>(parameter));
  }
  return status;
}

// Tells whether parseParameters would give the text back unchanged as one parameter. a[b c]
// passes, since its blank is within brackets; a b, "x" and [a do not. Empty text fails too,
// because without quotes it would vanish.
bool String::isOneParameter(const char* text, int count) {
  if (text == nullptr || count <= 0) return false;
  int depth = 0;
  for (const char* p = text; p != text + count; ++p) {
    if (depth == 0 && (isBlank(*p) || *p == '"')) return false;
    if (*p == '[') ++depth;
    if (*p == ']' && depth > 0) --depth;
  }
  return depth == 0;
}

// The counterpart of parseParameters: text that would not survive as it is gets quotes, with a
// backslash before each quote and backslash in it. The blank between two parameters is left to the
// caller.
String& String::appendParameter(const char* text, int count) {
  if (isOneParameter(text, count)) return append(text, count);
  // text may lie in this string's own buffer, which the appends below can move.
  const String copy(text, count > 0 ? count : 0);
  append('"');
  for (Integer i = 0; i < copy.getCount(); ++i) {
    if (copy[i] == '"' || copy[i] == '\\') append('\\');
    append(copy[i]);
  }
  return append('"');
}

// Empty pieces are kept: "a,,b" gives three parts with an empty one in the middle, and "a," gives
// "a" and an empty one. An empty string adds no part at all. The results go behind what parts
// already holds.
Status String::splitString(char separator, List<String>& parts) const {
  if (isEmpty()) return STATUS_SUCCESS;
  const char* begin = get();
  const char* const end = begin + getCount();
  for (const char* p = begin;; ++p) {
    if (p == end || *p == separator) {
      parts.pushBackItem(String(begin, static_cast<int>(p - begin)));
      if (p == end) break;
      begin = p + 1;
    }
  }
  return STATUS_SUCCESS;
}

String String::formatString(const char* format, int count, const Stringizer* const* arguments) {
  String result;
  if (format == nullptr) return result;
  // literal marks the start of the text not copied yet, while p looks ahead. Plain text is copied
  // in one go when a placeholder or "%%" is met, and once more at the end.
  const char* literal = format;
  const char* p = format;
  while (*p != '\0') {
    if (*p != '%') {
      ++p;
      continue;
    }
    if (p[1] == '%') {
      result.append(literal, static_cast<int>(p + 1 - literal));  // up to and with one '%'
      p += 2;
      literal = p;
      continue;
    }
    // The longest run of digits that names an argument: with two arguments "%10" is "%1", "0".
    // An index has at most 10 digits; a longer run must not wrap round to a small one.
    int digits = 0;
    while (digits < 10 && std::isdigit(static_cast<unsigned char>(p[1 + digits]))) ++digits;
    int index = -1;
    int used = 0;
    // Placeholders count from 0. With 12 arguments, "%123" is tried as 123 and as 12, both too
    // large, then as 1; argument 1 is put in and "23" remains as text.
    for (int n = digits; n > 0 && index < 0; --n) {
      long value = 0;
      for (int k = 0; k < n; ++k) value = value * 10 + (p[1 + k] - '0');
      if (value < count) {
        index = static_cast<int>(value);
        used = n;
      }
    }
    if (index < 0 || arguments == nullptr || arguments[index] == nullptr) {
      ++p;  // not a placeholder we can fill: the text stays as written
      continue;
    }
    result.append(literal, static_cast<int>(p - literal));
    arguments[index]->append(result);
    p += 1 + used;
    literal = p;
  }
  result.append(literal, static_cast<int>(p - literal));
  return result;
}

// A null pointer compares like an empty text.
int String::compare(const char* one, const char* other) {
  return std::strcmp(one != nullptr ? one : "", other != nullptr ? other : "");
}


bool operator==(const String& one, const char* other) {
  return one.equals(other != nullptr ? other : "", static_cast<int>(other != nullptr ? std::strlen(other) : 0));
}

namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed sequence at text[i] (overlong forms, surrogates and code points
// past U+10FFFF are not), with its code point; 0 when none begins there.
int sequenceAt(const char* text, int count, int i, unsigned& codePoint) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  int length = 0;
  unsigned low = 0x80;
  unsigned high = 0xBF;
  // The bytes 0xC0 and 0xC1 could begin only overlong forms, so two-byte leads start at 0xC2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > count) return 0;
  for (int k = 1; k < length; ++k) {
    const unsigned char c = static_cast<unsigned char>(text[i + k]);
    // The narrowed bounds hold for the second byte only. They refuse overlong forms after 0xE0 and
    // 0xF0, surrogates after 0xED, and values beyond U+10FFFF after 0xF4.
    if (!isContinuation(c) || (k == 1 && (c < low || c > high))) return 0;
    // Each continuation byte adds six bits: for 0xC3 0xA9 the lead gives 3, and 3 * 64 + 0x29 is
    // 0xE9.
    codePoint = (codePoint << 6) | (c & 0x3F);
  }
  return length;
}

}  // namespace

// Code points up to 0xFF become the byte of that value, larger ones a question mark: 0xC3 0xA9
// turns into 0xE9, and 0xE2 0x82 0xAC into '?'. A byte that begins no well-formed sequence is
// copied as it is, so a lone 0xE9 stays. The result is never longer than the input, which is why
// reserving count is enough.
String String::convertUt8toAnsi(const String& text) {
  const char* const in = text.get();
  const int count = text.getCount();
  String out;
  out.reserve(count);
  for (int i = 0; i < count;) {
    if (static_cast<unsigned char>(in[i]) < 0x80) {
      out.append(in[i++]);
      continue;
    }
    unsigned codePoint = 0;
    const int length = sequenceAt(in, count, i, codePoint);
    if (length == 0) {
      out.append(in[i++]);
      continue;
    }
    out.append(codePoint <= 0xFF ? static_cast<char>(codePoint) : '?');
    i += length;
  }
  return out;
}

// Upper and lower case give the same value, 11 for both 'b' and 'B'. The terminator gives -1 like
// any other character that is not a digit, so a scan can stop on it.
int String::getHexadecimalValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
