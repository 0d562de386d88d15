/*
 * Turns the serializer's calls into lines of text through a buffered writer. The shared part lays
 * out new lines, indentation and "%0"/"%1" templates; the text encoder puts headers, footers and
 * escaped values on top of it. Headers and footers move currentLevel up and down, so they have to
 * come in pairs. The results of single writes are dropped here, and the status of the output comes
 * from close().
 */
#include "framework/serialization/Encoder.h"

#include <cstring>

#include "framework/reflection/Descriptor.h"
#include "platform/base/Values.h"

namespace {

// Bytes collected before they go to the stream: big enough that a document costs few stream
// writes, small enough for the stacks of the threads that save.
constexpr int kWriterBuffer = 16384;

const char kSpaces[] = "                                                                ";

}  // namespace

// ---- Encoder ----

Encoder::Encoder(StreamProvider* stream, Serializer::Indentation::Type indentationType,
                 Serializer::NewLine::Type newLineType)
    : writer(stream, kWriterBuffer),
      indentation(indentationType),
      newLineStr(newLineType == Serializer::NewLine::LINUX ? "\n" : "\r\n"),
      currentLevel(0),
      indentText("  ") {}

Encoder::Encoder(const Path&, Serializer::Indentation::Type indentationType, Serializer::NewLine::Type)
    : writer(nullptr), indentation(indentationType), currentLevel(0) {}

// A destructor cannot report a failure, so a caller that needs the status of the last flush calls
// close() first.
Encoder::~Encoder() { (void)writer.close(); }

Status Encoder::close() { return writer.close(); }

void Encoder::writeLineStart(int level) {
  (void)writer.writeText(newLineStr);
  // Without FULL the content still starts on a new line; only the indentation is left out.
  if (indentation != Serializer::Indentation::FULL || level <= 0) return;
  const int step = indentText.getCount();
  if (step == 2) {
    // The usual two spaces a level, in as few writes as the run of spaces allows.
    int spaces = level * 2;
    // The array's terminating zero is not part of the run.
    const int run = static_cast<int>(sizeof kSpaces) - 1;
    while (spaces > 0) {
      const int piece = spaces < run ? spaces : run;
      (void)writer.writeText(kSpaces, piece);
      spaces -= piece;
    }
    return;
  }
  for (int i = 0; i < level; ++i) (void)writer.writeText(indentText);
}

// run marks where the text not yet written begins, so plain text between placeholders goes out in
// one piece. Inserted arguments are not scanned: a "%0" inside a stays as it is.
void Encoder::writeFormatted(const char* format, const String* a, const String* b) {
  const char* run = format;
  const char* p = format;
  while (*p != '\0') {
    if (p[0] == '%' && (p[1] == '0' || p[1] == '1')) {
      const String* argument = p[1] == '0' ? a : b;
      // A null argument leaves its placeholder as plain text, so "%1" in the one-argument form
      // appears in the output unchanged.
      if (argument != nullptr) {
        (void)writer.writeText(run, static_cast<int>(p - run));
        (void)writer.writeText(*argument);
        p += 2;
        run = p;
        continue;
      }
    }
    ++p;
  }
  (void)writer.writeText(run, static_cast<int>(p - run));
}

void Encoder::writeIndentedText(int level, const String& text) {
  writeLineStart(level);
  (void)writer.writeText(text);
}

void Encoder::writeIndentedText(int level, const char* format, const String& a) {
  writeLineStart(level);
  writeFormatted(format, &a, nullptr);
}

void Encoder::writeIndentedText(int level, const char* format, const String& a, const String& b) {
  writeLineStart(level);
  writeFormatted(format, &a, &b);
}

// ---- TextEncoder ----

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isSpecial(char c) {
  switch (c) {
    case '"':
    case '\\':
    case '{':
    case '}':
    case '=':
    case '\r':
    case '\n':
    case '\x05':
      return true;
    default:
      return false;
  }
}

// Calls piece(text, count) for each run of plain bytes and each escape, in order.
template <class Piece>
void escapeText(const String& text, Piece&& piece) {
  const char* s = text.get();
  const int n = text.getCount();
  // Blanks count as leading or trailing only up to the first and last other character: in " a b "
  // the positions 0 and 4 are escaped and the inner blank stays. In a text of blanks alone lead
  // reaches n, and each one is escaped.
  int lead = 0;
  while (lead < n && isBlank(s[lead])) ++lead;
  int trail = n;
  while (trail > lead && isBlank(s[trail - 1])) --trail;
  int run = 0;
  String digits;
  for (int i = 0; i < n; ++i) {
    const char c = s[i];
    // A slash is escaped only when another follows: "a//b" becomes "a\x2F/b", as the second slash
    // is followed by b.
    const bool escaped = i < lead || i >= trail || isSpecial(c) || (c == '/' && i + 1 < n && s[i + 1] == '/');
    if (!escaped) continue;
    if (i > run) piece(s + run, i - run);
    char escape[4] = {'\\', 'x', 0, 0};
    digits.clear();
    valueToHex(static_cast<unsigned char>(c), digits);
    escape[2] = digits[0];
    escape[3] = digits[1];
    piece(escape, 4);
    run = i + 1;
  }
  if (n > run) piece(s + run, n - run);
}

}  // namespace

// Has to apply the same tests as escapeText(), since writeFieldValue() writes a plain value
// straight out and skips the escaping.
bool TextEncoder::isPlain(const String& text) {
  const char* s = text.get();
  const int n = text.getCount();
  if (n == 0) return true;
  if (isBlank(s[0]) || isBlank(s[n - 1])) return false;
  for (int i = 0; i < n; ++i) {
    const char c = s[i];
    if (isSpecial(c) || (c == '/' && i + 1 < n && s[i + 1] == '/')) return false;
  }
  return true;
}

void TextEncoder::appendEncoded(const String& text, String& out) {
  escapeText(text, [&out](const char* piece, int count) { out.append(piece, count); });
}

String TextEncoder::encodeText(const String& text) {
  String encoded;
  appendEncoded(text, encoded);
  return encoded;
}

bool TextEncoder::writeStartDocument(const Instance&, const String&) {
  (void)writer.writeText("VORN-1.0 Object", 15);
  return true;
}

void TextEncoder::writeObjectHeader(const String& name, const Descriptor*, bool, bool) {
  writeLineStart(currentLevel);
  (void)writer.writeText(name);
  (void)writer.writeText(" {", 2);
  ++currentLevel;
}

void TextEncoder::writeObjectFooter(const String&, const Descriptor*, bool, bool) {
  // The level drops before the line starts, so the brace lines up with the header that opened the
  // structure.
  --currentLevel;
  writeLineStart(currentLevel);
  (void)writer.writeText('}');
}

void TextEncoder::writeFieldValue(const String& name, const String& value, const Descriptor*, bool isListItem) {
  writeLineStart(currentLevel);
  if (!isListItem) {
    (void)writer.writeText(name);
    (void)writer.writeText('=');
  }
  if (isPlain(value)) {
    (void)writer.writeText(value);
  } else {
    escapeText(value, [this](const char* piece, int count) { (void)writer.writeText(piece, count); });
  }
}

void TextEncoder::writeLinkedObjectHeader(const String& name, const Descriptor* type, bool isListItem) {
  const String& typeName = SerializationInternal::typeName(type);
  // A list item has no field name to put before '=', so it is written as an ordinary structure
  // under its type name.
  if (isListItem) {
    writeObjectHeader(typeName, type, false, true);
    return;
  }
  writeLineStart(currentLevel);
  (void)writer.writeText(name);
  (void)writer.writeText('=');
  (void)writer.writeText(typeName);
  (void)writer.writeText(" {", 2);
  ++currentLevel;
}

void TextEncoder::writeLinkedObjectFooter(const String&, const Descriptor* type, bool isListItem) {
  if (isListItem) {
    writeObjectFooter(SerializationInternal::typeName(type), type, false, true);
    return;
  }
  --currentLevel;
  writeLineStart(currentLevel);
  (void)writer.writeText('}');
}
