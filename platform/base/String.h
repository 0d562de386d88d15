// String: the text type of the framework, a wrapper around one List<char>. The characters are
// always followed by a terminating zero inside the buffer, so get() is a C string; getCount()
// is the length without it. Destruction is the list's clear, so a string over characters it
// does not own (the share flag) leaves them alone.
#pragma once

#include "platform/base/List.h"
#include "platform/base/Status.h"

class Stringizer;

class String {
 public:
  String() = default;
  String(const char* text);
  String(const char* text, int count);
  String(const String& other);
  // Takes the source's characters (the source is left empty); a lent buffer is copied.
  String(String&& other) noexcept;
  String& operator=(const String& other);
  String& operator=(String&& other) noexcept;
  String& operator=(const char* text);
  ~String() = default;

  // ---- access ----

  const char* get() const { return mData.data != nullptr ? mData.data : ""; }
  // The characters for writing in place: getCount() of them, then the terminator.
  char* getBuffer();
  Integer getCount() const { return mData.getCount(); }
  bool isEmpty() const { return mData.getCount() == 0; }
  char operator[](int i) const { return mData[i]; }
  char getBackItem() const { return mData.getBackItem(); }
  const List<char>& getList() const { return mData; }

  // ---- replacing ----

  String& set(const char* text);
  String& set(const char* text, int count) {
    // The common case inline: the owned buffer has room, and text lies outside it.
    if (fitsOwned(text, count, 0)) {
      __builtin_memcpy(mData.data, text, static_cast<Natural>(count));
      mData.data[count] = '\0';
      mData.replaceCount(static_cast<Natural>(count));
      return *this;
    }
    return setOther(text, count);
  }
  String& set(const String& other) { return *this = other; }
  // Sizes the string to count characters (new ones are zero), keeping the first ones.
  String& set(int count);
  void clear() {
    // Keeps the room: parsers clear and refill one string per token.
    if (mData.data != nullptr && !mData.isLent()) {
      mData.replaceCount(0);
      mData.data[0] = '\0';
      return;
    }
    set(0);
  }
  // Room for count characters without further allocation.
  void reserve(int count) { ensureRoom(count > 0 ? static_cast<Natural>(count) : 0); }

  // ---- adding ----

  String& append(const char* text);
  String& append(const char* text, int count) {
    const Natural old = mData.countBits();
    if (fitsOwned(text, count, old)) {
      __builtin_memcpy(mData.data + old, text, static_cast<Natural>(count));
      mData.data[old + static_cast<Natural>(count)] = '\0';
      mData.replaceCount(old + static_cast<Natural>(count));
      return *this;
    }
    return appendOther(text, count);
  }
  String& append(const String& other) { return append(other.get(), other.getCount()); }
  String& append(char c) {
    const Natural count = mData.countBits();
    // Room for the character and the terminator: written in place.
    if (mData.data != nullptr && !mData.isLent() && count + 1 < mData.totalBits()) {
      mData.data[count] = c;
      mData.data[count + 1] = '\0';
      mData.replaceCount(count + 1);
      return *this;
    }
    return append(&c, 1);
  }
  String& operator+=(const String& other) { return append(other); }
  String& operator+=(const char* text) { return append(text); }
  String& operator+=(char c) { return append(c); }
  void pushBackItem(char c) { append(c); }
  void popBackItem();

  // ---- looking ----

  bool beginsWith(char c) const { return !isEmpty() && mData.data[0] == c; }
  bool beginsWith(const char* prefix) const;
  bool beginsWith(const String& prefix) const { return beginsWith(prefix.get()); }
  bool endsWith(char c) const { return !isEmpty() && mData.data[getCount() - 1] == c; }
  bool endsWith(const char* suffix) const;
  bool endsWith(const String& suffix) const { return endsWith(suffix.get()); }
  // Position of the first occurrence at or after from; -1 when absent.
  Integer indexOf(char c, int from = 0) const;
  Integer indexOf(const char* text, int from = 0) const;
  Integer lastIndexOf(char c) const;
  bool contains(char c) const { return indexOf(c) >= 0; }
  bool contains(const char* text) const { return indexOf(text) >= 0; }
  // count characters from start (-1: to the end), clipped to the string.
  String getSubString(int start, int count = -1) const;

  // ---- changing in place ----

  void replace(char from, char to);
  void setUpperCase();
  void setLowerCase();

  // ---- lent characters ----

  // Makes this string the count characters at text, which it does not own (the list's share
  // flag): text[count] must be '\0' and the characters must outlive the string, or
  // keepCharacters() be called before they go. Any change to the string first copies them into
  // a buffer of its own; a copy of the string owns its characters.
  void lend(const char* text, int count);
  bool isLent() const { return mData.isShared(); }
  // Copies lent characters into a buffer of the string's own; nothing when it owns them.
  void keepCharacters();

  // ---- splitting ----

  // Appends the blank-separated parameters: a double-quoted part keeps its blanks (quotes
  // removed, \" and \\ escaped inside), and a part from '[' to its matching ']' stays one
  // parameter, brackets and blanks included. "" and "   " give none. STATUS_FAILURE when a quote
  // or bracket is left open (the open parameter runs to the end and is appended too).
  Status parseParameters(List<String>& parameters) const;
  // Whether parseParameters gives the count characters at text back as exactly that one
  // parameter: not empty, and no blank, double quote or unmatched bracket outside brackets.
  static bool isOneParameter(const char* text, int count);
  // Appends the text so that parseParameters reads it back as one parameter: as it stands when
  // isOneParameter, else in double quotes with " and \ escaped.
  String& appendParameter(const char* text, int count);
  // Appends the parts between separators: "a,,b" gives "a", "", "b"; the empty string none.
  Status splitString(char separator, List<String>& parts) const;

  // ---- formatting ----

  // "%0" ... "%n" replaced by the texts of the arguments and "%%" by "%", in one pass: text
  // that an argument brings in is not scanned again. A placeholder without argument stays.
  static String formatString(const char* format, int count, const Stringizer* const* arguments);
  template <class... Arguments>
  static String format(const char* format, const Arguments&... arguments);

  // ---- character sets ----

  // UTF-8 text in the local 8-bit set (Latin-1): a sequence for U+0000 to U+00FF becomes that
  // byte, any other well-formed sequence '?'; a byte that begins no well-formed sequence (8-bit
  // text sent unconverted) is kept as it is.
  static String convertUt8toAnsi(const String& text);

  // ---- comparing ----

  // Negative, 0 or positive as the byte order of the texts (null reads as "").
  // The value of one hexadecimal digit (either case), -1 for any other character.
  static int getHexadecimalValue(char c);
  static int compare(const char* one, const char* other);
  int compare(const String& other) const {
    const Natural a = mData.countBits();
    const Natural b = other.mData.countBits();
    const int c = __builtin_memcmp(get(), other.get(), a < b ? a : b);
    if (c != 0) return c;
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  bool equals(const char* text, int count) const {
    return getCount() == count && __builtin_memcmp(get(), text, static_cast<MemSize>(count)) == 0;
  }

 private:
  // Whether count characters of text fit after the first kept ones into the owned buffer, with
  // the terminator, text lying outside the buffer: what set and append do in place.
  bool fitsOwned(const char* text, int count, Natural kept) const {
    return text != nullptr && count > 0 && mData.data != nullptr && !mData.isLent() &&
           kept + static_cast<Natural>(count) < mData.totalBits() &&
           (text < mData.data || text >= mData.data + mData.totalBits());
  }
  // Every other case of set and append: growth, lent characters, text inside this string.
  String& setOther(const char* text, int count);
  String& appendOther(const char* text, int count);
  // Room for length characters and the terminator, growing geometrically.
  void ensureRoom(Natural length);
  void setLength(Natural length);
  // Lets go of lent characters without copying them: the string is empty afterwards.
  void dropLent();

  List<char> mData;
};

static_assert(sizeof(String) == sizeof(List<char>));

// A String is its list: relocated as bytes, moved by taking the buffer.
template <>
struct TypeTraits<String> : GenericTypeTraits<String> {
  static constexpr bool hasMoveConstructor = true;
  static constexpr bool isRelocatable = true;
};

inline bool operator==(const String& one, const String& other) { return one.equals(other.get(), other.getCount()); }
bool operator==(const String& one, const char* other);
inline bool operator==(const char* one, const String& other) { return other == one; }
inline bool operator!=(const String& one, const String& other) { return !(one == other); }
inline bool operator!=(const String& one, const char* other) { return !(one == other); }
inline bool operator!=(const char* one, const String& other) { return !(other == one); }
inline bool operator<(const String& one, const String& other) { return one.compare(other) < 0; }
inline bool operator>(const String& one, const String& other) { return other < one; }
inline bool operator<=(const String& one, const String& other) { return !(other < one); }
inline bool operator>=(const String& one, const String& other) { return !(one < other); }

#include "platform/base/Values.h"
#include "platform/base/Stringizer.h"
