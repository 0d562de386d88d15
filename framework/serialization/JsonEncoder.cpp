/*
 * Turns a sequence of header, value and footer calls into JSON text sent piece by piece to the
 * writer, and keeps the process-wide decoder version and the per-thread encoder version. The start
 * call comes first, headers and footers must nest in pairs, and the end call comes last, since
 * commas and indentation depend on two pieces of state that these calls change in step: a stack of
 * first-member flags and the current level. Names and values pass through one escaping routine,
 * which encodeText shares to build a string instead of writing.
 */
#include "framework/serialization/JsonEncoder.h"

#include <new>

#include "framework/reflection/Descriptor.h"
#include "platform/base/Memory.h"

// ---- JsonEncoder ----

JsonEncoder::JsonEncoder(StreamProvider* stream, Serializer::Indentation::Type indentationType,
                         Serializer::NewLine::Type newLineType, bool writeHeader)
    : Encoder(stream, indentationType, newLineType), mWriteHeader(writeHeader) {
  // Without indentation the line breaks go too, whatever newLineType asked for.
  if (indentationType == Serializer::Indentation::NONE) newLineStr.clear();
  currentLevel = 1;
}

bool JsonEncoder::writeStartDocument(const Instance&, const String& tag) {
  (void)writer.writeText(tag);
  if (mWriteHeader) {
    (void)writer.writeText('[');
    (void)writer.writeText(newLineStr);
    (void)writer.writeText(indentText);
    (void)writer.writeText("{\"version\":1},", 14);
    (void)writer.writeText(newLineStr);
    (void)writer.writeText(indentText);
    (void)writer.writeText('{');
    // The body object sits inside the outer list, so its members start one level deeper than in
    // version 0.
    currentLevel = 2;
  } else {
    (void)writer.writeText('{');
  }
  // Drops whatever an earlier document left and opens the entry for the document itself, so the
  // first top-level object gets no comma. The header object's comma is part of its literal and
  // does not pass through separate().
  mFirstChild.setEmpty();
  mFirstChild.pushBackItem(1);
  return true;
}

void JsonEncoder::writeEndDocument() {
  if (mWriteHeader) {
    (void)writer.writeText(newLineStr);
    (void)writer.writeText(indentText);
    (void)writer.writeText('}');
    (void)writer.writeText(newLineStr);
    (void)writer.writeText(']');
  } else {
    (void)writer.writeText(newLineStr);
    (void)writer.writeText('}');
  }
  mFirstChild.setEmpty();
}

void JsonEncoder::separate() {
  // A structure opened without a document (a serializer that skipped the start) counts as one.
  if (mFirstChild.isEmpty()) mFirstChild.pushBackItem(1);
  // The flag belongs to the innermost open structure and is spent by its first member. For members
  // 1, 2, 3 the calls write nothing, then a comma, then a comma.
  U8& first = mFirstChild[mFirstChild.getCount() - 1];
  if (first != 0) {
    first = 0;
  } else {
    (void)writer.writeText(',');
  }
}

namespace {

// The escape of a byte that a JSON string cannot hold as it stands (the quote, the backslash and
// the control characters, which strict parsers refuse raw), and its length.
int jsonEscape(char c, char (&escape)[6]) {
  static const char kHex[] = "0123456789abcdef";
  // Unsigned, so that the shift below gives an index from 0 to 15 even where char is signed.
  const auto byte = static_cast<unsigned char>(c);
  escape[0] = '\\';
  switch (c) {
    case '"': escape[1] = '"'; return 2;
    case '\\': escape[1] = '\\'; return 2;
    case '\b': escape[1] = 'b'; return 2;
    case '\f': escape[1] = 'f'; return 2;
    case '\n': escape[1] = 'n'; return 2;
    case '\r': escape[1] = 'r'; return 2;
    case '\t': escape[1] = 't'; return 2;
    default: break;
  }
  escape[1] = 'u';
  escape[2] = '0';
  escape[3] = '0';
  escape[4] = kHex[byte >> 4];
  escape[5] = kHex[byte & 0xF];
  return 6;
}

// Calls piece(text, count) for each run of bytes that stand as they are and for each escape.
template <class Piece>
void escapeJson(const String& text, Piece&& piece) {
  const char* s = text.get();
  const int n = text.getCount();
  int run = 0;
  char escape[6];
  for (int i = 0; i < n; ++i) {
    // With a signed char, bytes from 0x80 up would compare below 0x20 and be escaped as control
    // characters; unsigned, they pass through unchanged.
    const auto byte = static_cast<unsigned char>(s[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') [[likely]] continue;
    const int length = jsonEscape(s[i], escape);
    if (i > run) piece(s + run, i - run);
    piece(escape, length);
    run = i + 1;
  }
  if (n > run) piece(s + run, n - run);
}

// "nan", "inf" and "-inf" (and signed forms of them): JSON has no number for them, and strict
// readers refuse the whole document for a bare one, so they are written as texts.
bool isNonFinite(const String& value) {
  const char* s = value.get();
  const int n = value.getCount();
  const int sign = n > 0 && (s[0] == '-' || s[0] == '+') ? 1 : 0;
  // Only the first character after an optional sign is looked at, which is enough for number
  // texts: -inf matches, -12 does not. An empty text gives false without being read.
  return n > sign && (s[sign] == 'n' || s[sign] == 'i' || s[sign] == 'N' || s[sign] == 'I');
}

}  // namespace

void JsonEncoder::writeEscaped(const String& text) {
  escapeJson(text, [this](const char* piece, int count) { (void)writer.writeText(piece, count); });
}

void JsonEncoder::writeQuoted(const String& text) {
  (void)writer.writeText('"');
  writeEscaped(text);
  (void)writer.writeText('"');
}

String JsonEncoder::encodeText(const String& text) {
  String encoded;
  // Room for the unescaped length only; each escape adds between one and five bytes to it.
  encoded.reserve(text.getCount());
  escapeJson(text, [&encoded](const char* piece, int count) { encoded.append(piece, count); });
  return encoded;
}

void JsonEncoder::writeObjectHeader(const String& name, const Descriptor*, bool isList, bool isListItem) {
  // Must run before the new entry is pushed, because the comma depends on the enclosing
  // structure's flag. The wrapper of a list item gets no entry of its own, as it holds just this
  // one member.
  separate();
  if (isListItem) {
    writeLineStart(currentLevel);
    (void)writer.writeText('{');
    ++currentLevel;
  }
  writeLineStart(currentLevel);
  writeQuoted(name);
  (void)writer.writeText(':');
  writeLineStart(currentLevel);
  (void)writer.writeText(isList ? '[' : '{');
  ++currentLevel;
  mFirstChild.pushBackItem(1);
}

void JsonEncoder::writeObjectFooter(const String&, const Descriptor*, bool isList, bool isListItem) {
  // Lowered before the line start, so the closing bracket lines up with its opening one. A list
  // item went up two levels in the header and comes down two here.
  --currentLevel;
  writeLineStart(currentLevel);
  (void)writer.writeText(isList ? ']' : '}');
  if (isListItem) {
    --currentLevel;
    writeLineStart(currentLevel);
    (void)writer.writeText('}');
  }
  if (!mFirstChild.isEmpty()) mFirstChild.setCount(mFirstChild.getCount() - 1);
}

void JsonEncoder::writeFieldValue(const String& name, const String& value, const Descriptor* type, bool isListItem) {
  separate();
  const bool numeric = type != nullptr && type->isNumeric();
  writeLineStart(currentLevel);
  if (!isListItem) {
    writeQuoted(name);
    (void)writer.writeText(':');
  }
  // A Boolean or the number 3 goes out bare, while nan is quoted despite its numeric type. A value
  // without a type is quoted as well.
  if (numeric && !isNonFinite(value)) {
    writeEscaped(value);
  } else {
    writeQuoted(value);
  }
}

void JsonEncoder::writeLinkedObjectHeader(const String& name, const Descriptor* type, bool isListItem) {
  const Descriptor* wrapper = Descriptor::getClassDescriptor();
  const String& typeName = SerializationInternal::typeName(type);
  if (isListItem) {
    writeObjectHeader(typeName, wrapper, false, true);
    return;
  }
  // Two nested structures, the link's name outside and the type name inside, so two levels and two
  // comma flags are open until the matching footer. In a list the item's wrapper object takes the
  // place of the outer one.
  writeObjectHeader(name, nullptr, false, false);
  writeObjectHeader(typeName, wrapper, false, false);
}

void JsonEncoder::writeLinkedObjectFooter(const String& name, const Descriptor* type, bool isListItem) {
  const Descriptor* wrapper = Descriptor::getClassDescriptor();
  const String& typeName = SerializationInternal::typeName(type);
  if (isListItem) {
    writeObjectFooter(typeName, wrapper, false, true);
    return;
  }
  // Closed in the reverse order of the header, inner type object first.
  writeObjectFooter(typeName, wrapper, false, false);
  writeObjectFooter(name, nullptr, false, false);
}

// ---- JsonFileFormat ----

namespace {

void releaseThreadVersion(void* value) { Memory::release(value); }

}  // namespace

JsonFileFormat::FormatVersion* JsonFileFormat::gDecoderFormatVersion() {
  static Global<FormatVersion> access("JsonDecoderFormatVersion");
  return access.get();
}

ThreadLocalStorage<JsonFileFormat::FormatVersion>& JsonFileFormat::gThreadEncoderFormatVersion() {
  // Never destroyed: threads may still write while the process ends.
  static ThreadLocalStorage<FormatVersion>* storage = new ThreadLocalStorage<FormatVersion>(&releaseThreadVersion);
  return *storage;
}

void JsonFileFormat::forceDecoderVersion(Version version) { gDecoderFormatVersion()->version = version; }

JsonFileFormat::Version JsonFileFormat::getDecoderVersionToUse() { return gDecoderFormatVersion()->version; }

void JsonFileFormat::forceThreadEncoderVersion(Version version) {
  ThreadLocalStorage<FormatVersion>& storage = gThreadEncoderFormatVersion();
  FormatVersion* value = storage.getValue();
  if (value == nullptr) {
    void* memory = createNew(sizeof(FormatVersion), 1, "JsonEncoderFormatVersion", "Common/Framework/JsonFileFormat",
                             __LINE__);
    // Without memory the request is dropped and the thread goes on writing version 1.
    if (memory == nullptr) return;
    value = new (memory) FormatVersion();
    // Stored once per thread; later calls find this block and only change its version.
    storage.setValue(value);
  }
  value->version = version;
}

JsonFileFormat::Version JsonFileFormat::getThreadEncoderVersionToUse() {
  const FormatVersion* value = gThreadEncoderFormatVersion().getValue();
  // Reading never fills the slot, so hasThreadEncoderVersion can still tell a thread that forced
  // version 1 from one that forced nothing.
  return value != nullptr ? value->version : V1;
}

bool JsonFileFormat::hasThreadEncoderVersion() { return gThreadEncoderFormatVersion().getValue() != nullptr; }
