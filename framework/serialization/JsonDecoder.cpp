/*
 * Cuts JSON text into tokens and turns these into structure and value events for a translator.
 * continueParse reads one token at a time and hands it to the matching handler, and the handlers
 * decide from the document state and the pending text whether a name, a value or a structure has
 * arrived. When a structure opens, the translator parses its content through a nested run of the
 * same loop, which ends at the structure's closing bracket. The nested runs share the reader,
 * token, pending text and bracket records, so a handler has to bring these up to date before it
 * calls the translator.
 */
#include "framework/serialization/JsonDecoder.h"

#include "platform/base/BinaryStream.h"
#include "platform/base/Log.h"
#include "platform/base/Values.h"

using SerializationInternal::kDecoderSource;

namespace {

// Stands for "" while a text is pending: an empty currentText means that no text waits, so a
// quoted empty name or value needs a character of its own until it is delivered.
constexpr char kEmptyTextMarker = 0x01;
// What ends a run of plain text, inside quotes and outside.
const SerializationInternal::StopCharacters kQuotedStops("\"\\", 2);
// The number is the count of characters in the string, escapes counted as one each. These must
// cover every character that has its own case outside quotes in readNextToken, or a run would
// swallow a separator into the text.
const SerializationInternal::StopCharacters kUnquotedStops(" \t\r\n\",:[]{}\\", 12);
const SerializationInternal::StopCharacters kWhiteSpace(" \t\r\n", 4);

}  // namespace

// ---- JsonDecoderParser ----

JsonDecoderParser::JsonDecoderParser(DecoderTranslator* decoderTranslator)
    : StreamBasedDecoder(decoderTranslator),
      quotedMode(false),
      textReader(nullptr),
      afterHighSurrogate(false),
      openBrackets(0) {}

JsonDecoderParser::~JsonDecoderParser() { delete textReader; }

// A failed parse can stop inside quotes or open brackets, so both records start afresh here.
// Otherwise the next document would begin in quoted mode or be refused at its end.
void JsonDecoderParser::reset() {
  quotedMode = false;
  afterHighSurrogate = false;
  openBrackets = 0;
}

// A text cut inside a structure or a quoted text is refused: what was delivered before the cut
// would otherwise pass for the whole value.
Status JsonDecoderParser::onEndOfInput(bool& finished) {
  finished = true;
  // Both tests are needed: {"a":"b breaks off inside quotes, while {"a":1 breaks off outside them
  // with one bracket still open.
  if (quotedMode || openBrackets > 0) {
    return Log::report(STATUS_FAILURE, "!quotedMode && openBrackets == 0", __PRETTY_FUNCTION__, kDecoderSource,
                       __LINE__);
  }
  return STATUS_SUCCESS;
}

// The reader lives for one parse. The pointer is set back to null afterwards, so that neither the
// next call nor the destructor deletes it a second time.
Status JsonDecoderParser::parseStream(StreamProvider* stream) {
  reset();
  delete textReader;
  textReader = new TextReader(stream);
  const Status status = parseAll();
  delete textReader;
  textReader = nullptr;
  return status;
}

void JsonDecoderParser::setToken(Tokens::Type type, char c, Token& token) {
  SerializationInternal::setToken(textReader, type, nullptr, token, c);
}

void JsonDecoderParser::setToken(Tokens::Type type, const String& value, Token& token, char c) {
  SerializationInternal::setToken(textReader, type, &value, token, c);
}

// The first character turns an undefined token into a text. Any character added also ends the wait
// for the second half of a surrogate pair.
void JsonDecoderParser::addTextChar(char c, Token& token) {
  if (token.type == Tokens::Undefined) token.type = Tokens::Text;
  token.value.append(c);
  afterHighSurrogate = false;
}

void JsonDecoderParser::addUnicodeEscape(Token& token) {
  char digits[4];
  int read = 0;
  while (read < 4 && textReader->readItem(digits[read]) == STATUS_SUCCESS) ++read;
  unsigned char high = 0;
  unsigned char low = 0;
  if (read < 4 || hexToValue(digits, 2, high) != STATUS_SUCCESS || hexToValue(digits + 2, 2, low) != STATUS_SUCCESS) {
    // Not an escape: the 'u' as it stands, and what followed is read again.
    while (read > 0) textReader->push(digits[--read]);
    addTextChar('u', token);
    return;
  }
  const int code = high << 8 | low;
  if (code <= 0xFF) {
    addTextChar(static_cast<char>(code), token);
  } else if (code >= 0xDC00 && code <= 0xDFFF && afterHighSurrogate) {
    // The second half of a pair whose '?' stands already.
    afterHighSurrogate = false;
  } else {
    addTextChar('?', token);
    // Has to follow addTextChar, which clears the flag.
    afterHighSurrogate = code >= 0xD800 && code <= 0xDBFF;
  }
}

void JsonDecoderParser::addEscape(Token& token) {
  char next = 0;
  // Input that ends right after the backslash adds nothing to the token.
  if (textReader->readItem(next) != STATUS_SUCCESS) return;
  switch (next) {
    case 'b':
      addTextChar(0x08, token);
      break;
    case 'f':
      addTextChar(0x0C, token);
      break;
    case 'n':
      addTextChar(0x0A, token);
      break;
    case 'r':
      addTextChar(0x0D, token);
      break;
    case 't':
      addTextChar(0x09, token);
      break;
    case 'u':
      addUnicodeEscape(token);
      break;
    // Quote, backslash and slash stand for themselves after a backslash, and so does a letter
    // without a meaning of its own: \q gives q.
    default:
      addTextChar(next, token);
      break;
  }
}

// Plain characters are taken in runs straight from the reader's buffer: inside quotes everything
// up to the next quote or backslash, outside up to the next separator; white space outside quotes
// is passed over as a run too.
bool JsonDecoderParser::readNextToken(Token& token) {
  token.type = Tokens::Undefined;
  token.value.clear();
  char c = 0;
  while (textReader->readItem(c) == STATUS_SUCCESS) {
    if (quotedMode) {
      if (c == '"') {
        setToken(Tokens::EndQuote, c, token);
        return true;
      }
      if (c == '\\') {
        if (token.type != Tokens::Undefined && token.type != Tokens::Text) {
          textReader->unread(c);
          return true;
        }
        // Set before the escape is decoded, since an escape can add no character at all, as the
        // second half of a surrogate pair does.
        token.type = Tokens::Text;
        addEscape(token);
        continue;
      }
      addTextChar(c, token);
      textReader->readRun(token.value, kQuotedStops.values);
      continue;
    }
    switch (c) {
      // Blanks between unquoted characters vanish from the text: 1 2 followed by a comma is read
      // as the one text 12.
      case ' ':
      case '\t':
      case '\n':
      case '\r':
        // Skipped without ending the token.
        textReader->skipRun(kWhiteSpace.values);
        break;
      case '"':
        setToken(Tokens::BeginQuote, c, token);
        return true;
      case ',':
      case ':':
      case '[':
      case ']':
      case '{':
      case '}': {
        // The two tables run in parallel: '[' is at index 2 in both and gives FixedBracketOpen.
        // The search has no bound of its own and relies on the case labels above, so a new
        // character needs a label and an entry in each table.
        static const Tokens::Type kTypes[] = {Tokens::Comma, Tokens::Colon, Tokens::FixedBracketOpen,
                                              Tokens::FixedBracketClose, Tokens::BracketOpen, Tokens::BracketClose};
        static const char kCharacters[] = ",:[]{}";
        int index = 0;
        while (kCharacters[index] != c) ++index;
        setToken(kTypes[index], c, token);
        return true;
      }
      case '\\':
        // A backslash may continue an unquoted text as an escape but not begin one; at the start
        // of a token it makes the parse fail.
        if (token.type == Tokens::Undefined) {
          token.type = Tokens::Invalid;
          return true;
        }
        if (token.type != Tokens::Text) {
          textReader->unread(c);
          return true;
        }
        addEscape(token);
        break;
      default:
        addTextChar(c, token);
        // The plain characters that follow, in one piece.
        textReader->readRun(token.value, kUnquotedStops.values);
        break;
    }
  }
  // An unquoted text that runs up to the end of the input is still handed out.
  return token.type != Tokens::Undefined;
}

// Runs until a handler clears continueParse, a step fails or the input ends. The rest of the input
// then stays in the reader for whoever parses on. finished becomes true only through onEndOfInput.
Status JsonDecoderParser::continueParse(DecoderContext& context, bool& finished) {
  finished = false;
  // A nested parse that a handler starts reuses the token.
  Token& token = mToken;
  for (;;) {
    if (textReader->isEndReached()) return onEndOfInput(finished);
    if (!readNextToken(token)) break;
    bool continueParse = true;
    Status status = STATUS_SUCCESS;
    const char* expression = "";
    switch (token.type) {
      case Tokens::Invalid:
        return STATUS_FAILURE;
      case Tokens::Text:
        status = onText(context, token.value, continueParse);
        expression = "onText(context, token.value, continueParse)";
        break;
      case Tokens::BracketOpen:
        // Counted before the handler runs, because the structure's closing bracket is consumed,
        // and counted down, inside that call.
        ++openBrackets;
        status = onBracketOpen(context, continueParse);
        expression = "onBracketOpen(context, continueParse)";
        break;
      case Tokens::BracketClose:
        --openBrackets;
        status = onBracketClose(context, continueParse);
        expression = "onBracketClose(context, continueParse)";
        break;
      case Tokens::Colon:
        status = onColon(context, continueParse);
        expression = "onColon(context, continueParse)";
        break;
      case Tokens::BeginQuote:
        status = onBeginQuote(context, continueParse);
        expression = "onBeginQuote(context, continueParse)";
        break;
      case Tokens::EndQuote:
        status = onEndQuote(context, continueParse);
        expression = "onEndQuote(context, continueParse)";
        break;
      case Tokens::Comma:
        status = onComma(context, continueParse);
        expression = "onComma(context, continueParse)";
        break;
      case Tokens::FixedBracketOpen:
        ++openBrackets;
        status = onFixedBracketOpen(context, continueParse);
        expression = "onFixedBracketOpen(context, continueParse)";
        break;
      case Tokens::FixedBracketClose:
        --openBrackets;
        status = onFixedBracketClose(context, continueParse);
        expression = "onFixedBracketClose(context, continueParse)";
        break;
      case Tokens::Undefined:
        break;
    }
    if (status == STATUS_FAILURE) {
      return Log::report(STATUS_FAILURE, expression, __PRETTY_FUNCTION__, kDecoderSource, __LINE__);
    }
    if (!continueParse) break;
  }
  if (textReader->isEndReached()) return onEndOfInput(finished);
  finished = false;
  return STATUS_SUCCESS;
}

// ---- JsonDecoder ----

JsonDecoder::JsonDecoder(DecoderTranslator* decoderTranslator)
    : JsonDecoderParser(decoderTranslator),
      usedVersion(JsonFileFormat::getDecoderVersionToUse()),
      currentQuotedText(false),
      state(State::NONE) {}

// usedVersion is left as the constructor read it. levels must be emptied because a failed parse
// leaves its open structures there, and the next document's brackets would be matched against
// them.
void JsonDecoder::reset() {
  JsonDecoderParser::reset();
  currentText.clear();
  currentQuotedText = false;
  state = State::NONE;
  levels.clear();
}

// Returns a reference either to a lasting empty string or to the argument itself, so the caller
// must keep its text unchanged until the result has been used.
const String& JsonDecoder::removeZeroString(const String& text) {
  static const String empty;
  if (text.getCount() == 1 && text[0] == kEmptyTextMarker) return empty;
  return text;
}

// Values are delivered from the pending text itself: no translator parses on inside a value.
Status JsonDecoder::onUnamedValue(DecoderContext& context) {
  const Status delivered = translator->onValue(context, removeZeroString(currentText));
  currentText.clear();
  if (delivered == STATUS_FAILURE) {
    return Log::report(STATUS_FAILURE, "translator->onValue(context, value)", __PRETTY_FUNCTION__, kDecoderSource,
                       __LINE__);
  }
  return STATUS_SUCCESS;
}

// The pending text is the name and text is the value. The pending text is cleared only after
// delivery, because the translator is given a reference to it.
Status JsonDecoder::onNamedValue(DecoderContext& context, const String& text) {
  const Status delivered = translator->onValue(context, removeZeroString(currentText), removeZeroString(text));
  currentText.clear();
  if (delivered == STATUS_FAILURE) {
    return Log::report(STATUS_FAILURE, "translator->onValue(context, name, removeZeroString(text))",
                       __PRETTY_FUNCTION__, kDecoderSource, __LINE__);
  }
  return STATUS_SUCCESS;
}

Status JsonDecoder::onBeginQuote(DecoderContext&, bool&) {
  if (state == State::BODY_BEGIN) state = State::BODY;
  quotedMode = true;
  currentQuotedText = false;
  return STATUS_SUCCESS;
}

// onText sets currentQuotedText, so if it is still false here no text came between the quotes. For
// "x":"" the marker goes through onText as the value of x and reaches the translator as an empty
// text.
Status JsonDecoder::onEndQuote(DecoderContext& context, bool& continueParse) {
  quotedMode = false;
  if (!currentQuotedText) {
    // "": a text that is there but empty.
    // Its refusal counts like that of any other text: a name or value refused is not loaded.
    const String marker(&kEmptyTextMarker, 1);
    return onText(context, marker, continueParse);
  }
  return STATUS_SUCCESS;
}

// Names and values are told apart by their order, not by the colon: the first text waits in
// currentText and the second completes the pair.
Status JsonDecoder::onColon(DecoderContext&, bool&) { return STATUS_SUCCESS; }

Status JsonDecoder::onText(DecoderContext& context, const String& text, bool&) {
  switch (state) {
    case State::NONE:
      return STATUS_FAILURE;
    // The header of a version 1 document, {"version":1}: its name waits in currentText like any
    // other, and a pair other than this one fails the parse.
    case State::HEADER:
      currentQuotedText = true;
      if (currentText.isEmpty()) {
        currentText = text;
        return STATUS_SUCCESS;
      }
      if (!(currentText == "version" && text == "1")) return STATUS_FAILURE;
      currentText.clear();
      return STATUS_SUCCESS;
    default:
      state = State::BODY;
      currentQuotedText = true;
      if (currentText.isEmpty()) {
        currentText = text;
        return STATUS_SUCCESS;
      }
      // With "x":5, x is pending already when 5 arrives, so the translator gets the value 5 named
      // x.
      return onNamedValue(context, text);
  }
}

Status JsonDecoder::onComma(DecoderContext& context, bool&) {
  // The comma after the header object leads to the body; header pairs never reach the translator.
  if (state == State::HEADER) {
    state = State::BODY_BEGIN;
    return STATUS_SUCCESS;
  }
  // A text still pending at a comma had no partner, so it is a list item: in [1,2] the comma
  // delivers 1 and the closing bracket delivers 2. After a named value nothing is pending and the
  // comma does nothing.
  if (!currentText.isEmpty() && onUnamedValue(context) == STATUS_FAILURE) {
    return Log::report(STATUS_FAILURE, "onUnamedValue(context)", __PRETTY_FUNCTION__, kDecoderSource, __LINE__);
  }
  return STATUS_SUCCESS;
}

// The first brace of a version 0 document and the one after a version 1 header open the body
// itself. They get no entry in levels and no event, and onBracketClose relies on that.
Status JsonDecoder::onBracketOpen(DecoderContext& context, bool&) {
  switch (state) {
    case State::NONE:
    case State::BODY_BEGIN:
      state = State::BODY;
      return STATUS_SUCCESS;
    case State::HEADER_BEGIN:
      state = State::HEADER;
      return STATUS_SUCCESS;
    case State::HEADER:
    case State::BODY:
      break;
  }
  // The wrapper of a structured list item.
  if (innermostIsList() && currentText.isEmpty()) return STATUS_SUCCESS;
  // Outside a list a structure needs a name before its brace.
  if (currentText.isEmpty()) return STATUS_FAILURE;
  // The translator parses the structure's content while it holds the name.
  const String name(static_cast<String&&>(currentText));
  currentText.clear();
  // 0 records a structure opened by a brace, 1 a list opened by a square bracket. The entry must
  // be there before onStructureBegin, since the nested parse looks at it to read the content and
  // removes it at the closing bracket.
  levels.pushBackItem(0);
  if (translator->onStructureBegin(context, name) == STATUS_FAILURE) {
    return Log::report(STATUS_FAILURE, "translator->onStructureBegin(context, name)", __PRETTY_FUNCTION__,
                       kDecoderSource, __LINE__);
  }
  return STATUS_SUCCESS;
}

Status JsonDecoder::onBracketClose(DecoderContext& context, bool& continueParse) {
  if (state == State::HEADER) return STATUS_SUCCESS;
  if (state != State::BODY) return STATUS_FAILURE;
  // Only a named structure has an entry of its own to remove. For a list item's wrapper the
  // innermost entry is the list's, which must stay until the list closes.
  if (!levels.isEmpty() && !innermostIsList()) {
    levels.setCount(levels.getCount() - 1);
    // A name without its value.
    if (!currentText.isEmpty()) return STATUS_FAILURE;
    if (translator->onStructureEnd(context) == STATUS_FAILURE) {
      return Log::report(STATUS_FAILURE, "translator->onStructureEnd(context)", __PRETTY_FUNCTION__, kDecoderSource,
                         __LINE__);
    }
    // Ends the loop that read this structure's content, giving control back to the translator's
    // call that started it.
    continueParse = false;
    return STATUS_SUCCESS;
  }
  // The body object, or a list item's wrapper, closes.
  if (!currentText.isEmpty() && onUnamedValue(context) == STATUS_FAILURE) {
    return Log::report(STATUS_FAILURE, "onUnamedValue(context)", __PRETTY_FUNCTION__, kDecoderSource, __LINE__);
  }
  return STATUS_SUCCESS;
}

Status JsonDecoder::onFixedBracketOpen(DecoderContext& context, bool&) {
  // A square bracket at the very start can only open a version 1 document, whose first element is
  // the header.
  if (state == State::NONE) {
    // A decoder held at version 0 refuses a version 1 document.
    if (usedVersion < JsonFileFormat::V1) return STATUS_FAILURE;
    state = State::HEADER_BEGIN;
    return STATUS_SUCCESS;
  }
  // A list needs a name too, so a list directly inside another, as in "a":[[1]], fails.
  if (state != State::BODY || currentText.isEmpty()) return STATUS_FAILURE;
  const String name(static_cast<String&&>(currentText));
  currentText.clear();
  levels.pushBackItem(1);
  if (translator->onStructureBegin(context, name) == STATUS_FAILURE) {
    return Log::report(STATUS_FAILURE, "translator->onStructureBegin(context, name)", __PRETTY_FUNCTION__,
                       kDecoderSource, __LINE__);
  }
  return STATUS_SUCCESS;
}

Status JsonDecoder::onFixedBracketClose(DecoderContext& context, bool& continueParse) {
  if (state != State::BODY) return STATUS_FAILURE;
  if (levels.isEmpty()) {
    // The "]" that ends a version 1 document.
    continueParse = false;
    return STATUS_SUCCESS;
  }
  // The last item has no comma behind it, so it is delivered here, before the translator is told
  // that the list has ended.
  if (!currentText.isEmpty() && onUnamedValue(context) == STATUS_FAILURE) {
    return Log::report(STATUS_FAILURE, "onUnamedValue(context)", __PRETTY_FUNCTION__, kDecoderSource, __LINE__);
  }
  levels.setCount(levels.getCount() - 1);
  if (translator->onStructureEnd(context) == STATUS_FAILURE) {
    return Log::report(STATUS_FAILURE, "translator->onStructureEnd(context)", __PRETTY_FUNCTION__, kDecoderSource,
                       __LINE__);
  }
  continueParse = false;
  return STATUS_SUCCESS;
}
