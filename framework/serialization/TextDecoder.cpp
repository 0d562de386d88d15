/*
 * Cuts the characters of a stream into tokens and turns these into the structure and value events
 * of a translator. parseStream resets the state, drops the first line and starts the parse;
 * continueParse takes one token at a time, queued ones before those of the reader, and calls its
 * handler. A text waits in currentText until a later token shows whether it is a name or a value.
 * previousToken joins both layers: readNextToken needs it to skip comments, onEndOfLine to
 * recognise an empty line. A closing bracket ends the current continueParse call, so a translator
 * can parse a structure's content in a nested one.
 */
#include "framework/serialization/TextDecoder.h"

#include "platform/base/BinaryStream.h"
#include "platform/base/Log.h"
#include "platform/base/Values.h"

using SerializationInternal::kDecoderSource;

namespace {
// Stands for "//" among the characters, so that a two-character mark can be pushed back and read
// again as one. It has to stay in kTextStops, or a run of plain text would swallow it.
constexpr char kCommentMarker = 0x05;
// Every character the tokenizer treats otherwise than as text.
const SerializationInternal::StopCharacters kTextStops(" \t\r\n{}=/\\\x05", 10);
}

// ---- TextDecoderParser ----

TextDecoderParser::TextDecoderParser(DecoderTranslator* decoderTranslator)
    : StreamBasedDecoder(decoderTranslator), textReader(nullptr), bufferStart(0) {}

TextDecoderParser::~TextDecoderParser() { delete textReader; }

void TextDecoderParser::reset() {
  previousToken = Token();
  tokensBuffer.clear();
  bufferStart = 0;
}

// The reader exists only while this call runs, so continueParse and the tokenizer must not be used
// outside it. The call to reset is virtual and clears the pending name, value and open structures
// of a derived decoder too.
Status TextDecoderParser::parseStream(StreamProvider* stream) {
  reset();
  delete textReader;
  textReader = new TextReader(stream);
  isValidHeader();
  const Status status = parseAll();
  delete textReader;
  textReader = nullptr;
  return status;
}

bool TextDecoderParser::isValidHeader() {
  String line;
  (void)textReader->readLine(line);
  return true;
}

void TextDecoderParser::setToken(Tokens::Type type, char c, Token& token) {
  SerializationInternal::setToken(textReader, type, nullptr, token, c);
}

void TextDecoderParser::setToken(Tokens::Type type, const String& value, Token& token, char c) {
  SerializationInternal::setToken(textReader, type, &value, token, c);
}

// Blanks held back since the last character go in first: only now is it known that they stand
// inside the text and not at its end.
void TextDecoderParser::addText(char c, Token& token, String& pendingSpaces) {
  if (token.type == Tokens::Undefined) token.type = Tokens::Text;
  if (!pendingSpaces.isEmpty()) {
    token.value.append(pendingSpaces);
    pendingSpaces.clear();
  }
  token.value.append(c);
}

// Returns true with one token, or false when the stream ends before one has begun. A character
// that ends a text is pushed back by setToken and makes the next token: "a{" gives Text "a", then
// BracketOpen.
bool TextDecoderParser::readNextToken(Token& token) {
  token.type = Tokens::Undefined;
  token.value.clear();
  String pendingSpaces;
  char c = 0;
  while (textReader->readItem(c) == STATUS_SUCCESS) {
    // The rest of a comment line is never looked at.
    if (previousToken.type == Tokens::CommentStart && c != '\n') continue;
    switch (c) {
      case ' ':
      case '\t':
        // Blanks before a text are dropped here, and those after it stay in pendingSpaces and are
        // lost with it: "  a b  =" gives the text "a b".
        if (token.type == Tokens::Text) pendingSpaces.append(c);
        break;
      // Skipped wherever it stands, so lines ending in CR LF and in LF give the same tokens.
      case '\r':
        break;
      case '\n':
        setToken(Tokens::EndOfLine, c, token);
        return true;
      case '{':
        setToken(Tokens::BracketOpen, c, token);
        return true;
      case '}':
        setToken(Tokens::BracketClose, c, token);
        return true;
      case '=':
        setToken(Tokens::Equal, c, token);
        return true;
      case kCommentMarker:
        setToken(Tokens::CommentStart, c, token);
        return true;
      case '/': {
        char next = 0;
        if (textReader->readItem(next) != STATUS_SUCCESS) {
          addText('/', token, pendingSpaces);
          break;
        }
        if (next == '/') {
          // Read again by the next round as a comment start. In "a //b" the marker first ends the
          // text "a" and is pushed back once more, then becomes a token of its own.
          textReader->push(kCommentMarker);
        } else {
          textReader->push(next);
          addText('/', token, pendingSpaces);
        }
        break;
      }
      case '\\': {
        char next = 0;
        if (textReader->readItem(next) != STATUS_SUCCESS) return token.type != Tokens::Undefined;
        // Only "\x" can start an escape. The character after any other backslash is read again
        // with its usual meaning, so in "\{" the bracket still opens a structure.
        if (next != 'x') {
          addText('\\', token, pendingSpaces);
          textReader->push(next);
          break;
        }
        char digits[2];
        int read = 0;
        while (read < 2 && textReader->readItem(digits[read]) == STATUS_SUCCESS) ++read;
        unsigned char byte = 0;
        // The decoded byte goes straight into the text and is never looked at as a delimiter:
        // "\x7B" puts a "{" into a name or value, and "\x20" keeps a blank at its edge.
        if (read == 2 && hexToValue(digits, 2, byte) == STATUS_SUCCESS) {
          addText(static_cast<char>(byte), token, pendingSpaces);
        } else {
          // Not an escape after all: kept as it stands, and what followed is read again.
          while (read > 0) textReader->push(digits[--read]);
          addText('\\', token, pendingSpaces);
          addText('x', token, pendingSpaces);
        }
        break;
      }
      default:
        // Must come before the run is read: it sets the token's type and puts the held blanks in
        // front, while readRun adds to the value directly.
        addText(c, token, pendingSpaces);
        // The plain characters that follow, in one piece.
        textReader->readRun(token.value, kTextStops.values);
        break;
    }
  }
  // A text cut off by the end of the stream still counts as a token.
  return token.type != Tokens::Undefined;
}

void TextDecoderParser::pushBackNamedStructure(const String& name) {
  Token text;
  text.type = Tokens::Text;
  text.value = name;
  tokensBuffer.pushBackItem(text);
  Token bracket;
  bracket.type = Tokens::BracketOpenExtra;
  tokensBuffer.pushBackItem(bracket);
}

void TextDecoderParser::pushBackEndStructure() {
  Token bracket;
  bracket.type = Tokens::BracketClose;
  tokensBuffer.pushBackItem(bracket);
}

// Handles tokens until a handler clears continueParse, a handler fails or the input ends. finished
// tells the caller whether anything is left to parse, in the reader or in the queue.
Status TextDecoderParser::continueParse(DecoderContext& context, bool& finished) {
  finished = false;
  // A queued token still counts as input.
  if (textReader->isEndReached() && bufferStart >= tokensBuffer.getCount()) {
    finished = true;
    return STATUS_SUCCESS;
  }
  Token& token = mToken;
  for (;;) {
    // Queued tokens go first, since they belong before whatever the reader holds next. The list is
    // emptied once its last token is taken, which brings bufferStart back to 0.
    if (bufferStart < tokensBuffer.getCount()) {
      token = tokensBuffer[bufferStart++];
      if (bufferStart == tokensBuffer.getCount()) {
        tokensBuffer.clear();
        bufferStart = 0;
      }
    } else if (!readNextToken(token)) {
      break;
    }
    bool continueParse = true;
    Status status = STATUS_SUCCESS;
    // The text of the call made below, used only to report its failure.
    const char* expression = "";
    // A nested parse that a handler starts reuses the token.
    const Tokens::Type type = token.type;
    switch (type) {
      case Tokens::Text:
        status = onText(context, token.value, continueParse);
        expression = "onText(context, token.value, continueParse)";
        break;
      case Tokens::BracketOpen:
        status = onBracketOpen(context, continueParse, false);
        expression = "onBracketOpen(context, continueParse, false)";
        break;
      case Tokens::BracketOpenExtra:
        status = onBracketOpen(context, continueParse, true);
        expression = "onBracketOpen(context, continueParse, true)";
        break;
      case Tokens::BracketClose:
        status = onBracketClose(context, continueParse);
        expression = "onBracketClose(context, continueParse)";
        break;
      case Tokens::Equal:
        status = onEqual(context, continueParse);
        expression = "onEqual(context, continueParse)";
        break;
      case Tokens::EndOfLine:
        status = onEndOfLine(context, continueParse);
        expression = "onEndOfLine(context, continueParse)";
        break;
      case Tokens::CommentStart:
        status = onCommentStart(context, continueParse);
        expression = "onCommentStart(context, continueParse)";
        break;
      case Tokens::Undefined:
        break;
    }
    if (status == STATUS_FAILURE) {
      return Log::report(STATUS_FAILURE, expression, __PRETTY_FUNCTION__, kDecoderSource, __LINE__);
    }
    // Only the kind of the previous token matters to the handlers.
    previousToken.type = type;
    if (!continueParse) break;
    if (textReader->isEndReached() && bufferStart >= tokensBuffer.getCount()) {
      finished = true;
      return STATUS_SUCCESS;
    }
  }
  // After the last "}" of a stream this is true at once, unless onBracketClose has queued a second
  // end: then the caller has to call again to have it handled.
  finished = textReader->isEndReached() && bufferStart >= tokensBuffer.getCount();
  return STATUS_SUCCESS;
}

// ---- TextDecoder ----

TextDecoder::TextDecoder(DecoderTranslator* decoderTranslator)
    : TextDecoderParser(decoderTranslator), state(STATE::NONE) {}

void TextDecoder::reset() {
  TextDecoderParser::reset();
  currentText.clear();
  currentValue.clear();
  state = STATE::NONE;
  openStructures.clear();
}

// Delivers currentText even when it is empty, which is how onEndOfLine passes on an empty line;
// other callers check for a text first.
Status TextDecoder::onUnamedValue(DecoderContext& context) {
  // Values are delivered from the pending text itself: no translator parses on inside a value.
  const Status delivered = translator->onValue(context, currentText);
  currentText.clear();
  if (delivered == STATUS_FAILURE) {
    return Log::report(STATUS_FAILURE, "translator->onValue(context, value)", __PRETTY_FUNCTION__, kDecoderSource,
                       __LINE__);
  }
  return STATUS_SUCCESS;
}

Status TextDecoder::onNamedValue(DecoderContext&, const String& value) {
  if (state != STATE::VALUE) return STATUS_FAILURE;
  currentValue = value;
  return STATUS_SUCCESS;
}

// The first text only waits, as "=" or "{" may still make it a name. With "a=b" the text "a"
// waits, onEqual sets VALUE and "b" becomes currentValue; with "a" and "b" on two lines, the
// arrival of "b" delivers "a" as an unnamed value.
Status TextDecoder::onText(DecoderContext& context, const String& text, bool&) {
  if (currentText.isEmpty()) {
    currentText = text;
    return STATUS_SUCCESS;
  }
  if (state == STATE::VALUE) return onNamedValue(context, text);
  if (onUnamedValue(context) == STATUS_FAILURE) {
    return Log::report(STATUS_FAILURE, "onUnamedValue(context)", __PRETTY_FUNCTION__, kDecoderSource, __LINE__);
  }
  currentText = text;
  return STATUS_SUCCESS;
}

Status TextDecoder::onEqual(DecoderContext&, bool&) {
  if (currentText.isEmpty()) return STATUS_FAILURE;
  state = STATE::VALUE;
  return STATUS_SUCCESS;
}

Status TextDecoder::onEndOfLine(DecoderContext& context, bool& continueParse) {
  switch (state) {
    case STATE::VALUE: {
      state = STATE::NONE;
      // For "name=" with nothing behind it currentValue is still empty from the last clearing, so
      // the pair is delivered with an empty value.
      const Status delivered = translator->onValue(context, currentText, currentValue);
      currentText.clear();
      currentValue.clear();
      if (delivered == STATUS_FAILURE) {
        return Log::report(STATUS_FAILURE, "translator->onValue(context, name, value)", __PRETTY_FUNCTION__,
                           kDecoderSource, __LINE__);
      }
      return STATUS_SUCCESS;
    }
    case STATE::COMMENT:
      state = STATE::NONE;
      return STATUS_SUCCESS;
    case STATE::NONE:
      break;
  }
  // The end of a line that held something leaves a pending text alone, so "{" may follow its name
  // on the next line. Straight after a reset previousToken is Undefined, and an end of line as the
  // very first token delivers nothing.
  if (previousToken.type != Tokens::EndOfLine) return STATUS_SUCCESS;
  // An empty line: the pending text first, then one empty unnamed value.
  if (onText(context, String(), continueParse) == STATUS_FAILURE) {
    return Log::report(STATUS_FAILURE, "onText(context, \"\", continueParse)", __PRETTY_FUNCTION__, kDecoderSource,
                       __LINE__);
  }
  if (onUnamedValue(context) == STATUS_FAILURE) {
    return Log::report(STATUS_FAILURE, "onUnamedValue(context)", __PRETTY_FUNCTION__, kDecoderSource, __LINE__);
  }
  return STATUS_SUCCESS;
}

// For "next=Point {" this begins "next" and queues the text "Point" with a BracketOpenExtra; these
// bring a second call, which begins "Point". openStructures then holds 0, 1.
Status TextDecoder::onBracketOpen(DecoderContext& context, bool&, bool extra) {
  if (currentText.isEmpty()) return STATUS_FAILURE;
  if (state == STATE::VALUE) {
    // name=Type {: the link's structure now, its type's structure next.
    pushBackNamedStructure(currentValue);
    currentValue.clear();
    state = STATE::NONE;
  }
  // The translator parses the structure's content while it holds the name.
  const String name(static_cast<String&&>(currentText));
  currentText.clear();
  // Entered before the translator is called, because a translator that parses the content inside
  // onStructureBegin reaches the matching "}" before that call returns.
  openStructures.pushBackItem(extra ? 1 : 0);
  if (translator->onStructureBegin(context, name) == STATUS_FAILURE) {
    return Log::report(STATUS_FAILURE, "translator->onStructureBegin(context, name)", __PRETTY_FUNCTION__,
                       kDecoderSource, __LINE__);
  }
  return STATUS_SUCCESS;
}

Status TextDecoder::onBracketClose(DecoderContext& context, bool& continueParse) {
  // A text still waiting is the last unnamed value of the structure being closed, so it has to go
  // out before the end does.
  if (!currentText.isEmpty() && onUnamedValue(context) == STATUS_FAILURE) {
    return Log::report(STATUS_FAILURE, "onUnamedValue(context)", __PRETTY_FUNCTION__, kDecoderSource, __LINE__);
  }
  bool closesLink = false;
  if (!openStructures.isEmpty()) {
    closesLink = openStructures.getBackItem() != 0;
    openStructures.setCount(openStructures.getCount() - 1);
  }
  if (translator->onStructureEnd(context) == STATUS_FAILURE) {
    return Log::report(STATUS_FAILURE, "translator->onStructureEnd(context)", __PRETTY_FUNCTION__, kDecoderSource,
                       __LINE__);
  }
  // Queued and not delivered here, because one continueParse call returns for one end: a
  // translator that recurses is two calls deep in a link and needs an end for each.
  if (closesLink) pushBackEndStructure();
  continueParse = false;
  return STATUS_SUCCESS;
}

Status TextDecoder::onCommentStart(DecoderContext& context, bool& continueParse) {
  // In "a=b // note" the value ends where the comment starts. It is delivered before COMMENT
  // replaces VALUE, since the end of the line would no longer deliver it. A text without "=" stays
  // pending across the comment.
  if (state == STATE::VALUE && onEndOfLine(context, continueParse) == STATUS_FAILURE) {
    return Log::report(STATUS_FAILURE, "onEndOfLine(context, continueParse)", __PRETTY_FUNCTION__, kDecoderSource,
                       __LINE__);
  }
  state = STATE::COMMENT;
  return STATUS_SUCCESS;
}
