// JsonDecoder: reads the JSON object format of JsonEncoder, in both versions, and is the parser
// behind every conversion of JSON text into a reflected value.
//
// A document is either a version 1 list whose first element is exactly the header object
// {"version":1}, then a comma and the body object, or a bare body object (version 0); a decoder
// made while the process-wide decoder version is 0 refuses version 1 documents. The body holds
// one member per top-level object, named by its type. Structure members arrive as
// onStructureBegin/onStructureEnd pairs, named values as onValue(name, value) with the value as
// text (numbers, true, false and null are texts too), list items as unnamed values or as
// structures inside their wrapper object, which delivers nothing.
//
// The reader is lenient about texts: quotes are optional, whitespace outside quotes is dropped
// (12 34 reads as 1234), and a quoted empty text is told apart from no text by the one-byte
// marker 0x01 until it is delivered. Escapes: \b \f \n \r \t, \uXXXX as the byte for code
// points up to 0xFF and '?' above (a surrogate pair gives one '?'; texts are 8-bit here), any
// other escaped character as itself. A backslash outside quotes at the start of a token fails
// the parse. A text that ends inside a structure or a quoted text fails the parse (what came before
// the cut has been delivered).
#pragma once

#include "framework/serialization/Decoder.h"
#include "framework/serialization/JsonEncoder.h"
#include "platform/base/List.h"

class TextReader;

class JsonDecoderParser : public StreamBasedDecoder {
 public:
  struct Tokens {
    enum Type : int {
      Undefined = 0,
      Text = 1,
      BracketOpen = 2,
      BracketClose = 3,
      Colon = 4,
      BeginQuote = 5,
      EndQuote = 6,
      Comma = 7,
      FixedBracketOpen = 8,
      FixedBracketClose = 9,
      Invalid = 10
    };
  };
  struct Token {
    Tokens::Type type = Tokens::Undefined;
    String value;
  };

  ~JsonDecoderParser() override;
  Status parseStream(StreamProvider* stream) override;
  Status continueParse(DecoderContext& context, bool& finished) override;

  // ---- handlers: each clears continueParse after delivering onStructureEnd ----

  virtual Status onText(DecoderContext& context, const String& text, bool& continueParse) = 0;
  virtual Status onBracketOpen(DecoderContext& context, bool& continueParse) = 0;
  virtual Status onBracketClose(DecoderContext& context, bool& continueParse) = 0;
  virtual Status onFixedBracketOpen(DecoderContext& context, bool& continueParse) = 0;
  virtual Status onFixedBracketClose(DecoderContext& context, bool& continueParse) = 0;
  virtual Status onColon(DecoderContext& context, bool& continueParse) = 0;
  virtual Status onBeginQuote(DecoderContext& context, bool& continueParse) = 0;
  virtual Status onEndQuote(DecoderContext& context, bool& continueParse) = 0;
  virtual Status onComma(DecoderContext& context, bool& continueParse) = 0;

 protected:
  explicit JsonDecoderParser(DecoderTranslator* decoderTranslator);

  bool readNextToken(Token& token);
  void setToken(Tokens::Type type, char c, Token& token);
  void setToken(Tokens::Type type, const String& value, Token& token, char c);
  void addTextChar(char c, Token& token);
  // The text of a \u escape whose "\u" has been read.
  void addUnicodeEscape(Token& token);
  // The text of the escape whose backslash has been read (nothing when the input ends there).
  void addEscape(Token& token);
  virtual void reset();
  // finished := true; -1 when the input stopped inside brackets or quotes.
  Status onEndOfInput(bool& finished);

  bool quotedMode;
  TextReader* textReader;
  bool afterHighSurrogate;
  int openBrackets;  // '{' and '[' outside quotes not closed yet
  Token mToken;  // the token being handled, its text's room kept from token to token
};

class JsonDecoder : public JsonDecoderParser {
 public:
  struct State {
    enum Type : int { NONE = 0, HEADER = 1, BODY_BEGIN = 2, HEADER_BEGIN = 3, BODY = 4 };
  };

  // Expects the process-wide decoder version of the moment.
  explicit JsonDecoder(DecoderTranslator* decoderTranslator);

  Status onText(DecoderContext& context, const String& text, bool& continueParse) override;
  Status onBracketOpen(DecoderContext& context, bool& continueParse) override;
  Status onBracketClose(DecoderContext& context, bool& continueParse) override;
  Status onFixedBracketOpen(DecoderContext& context, bool& continueParse) override;
  Status onFixedBracketClose(DecoderContext& context, bool& continueParse) override;
  Status onColon(DecoderContext& context, bool& continueParse) override;
  Status onBeginQuote(DecoderContext& context, bool& continueParse) override;
  Status onEndQuote(DecoderContext& context, bool& continueParse) override;
  Status onComma(DecoderContext& context, bool& continueParse) override;

  // The empty string for the marker text 0x01, else the text.
  static const String& removeZeroString(const String& text);

 protected:
  Status onNamedValue(DecoderContext& context, const String& text);
  Status onUnamedValue(DecoderContext& context);
  void reset() override;
  bool innermostIsList() const { return !levels.isEmpty() && levels.getBackItem() != 0; }

  JsonFileFormat::Version usedVersion;
  String currentText;
  // Whether a text stood between the current quotes (an empty pair gives the marker).
  bool currentQuotedText;
  State::Type state;
  // The open structures of the body, innermost last: 1 for a list.
  List<U8> levels;
};
