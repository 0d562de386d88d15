// TextDecoder: reads the text object format that TextEncoder writes (Encoder.h) and hand-written
// configuration files in it.
//
// TextDecoderParser cuts the characters into tokens (text, "{", "}", "=", end of line, comment
// start "//" or the byte 0x05) and calls one handler per token; TextDecoder keeps the pending
// name and value of the current line and turns them into translator events:
//   name=value        onValue(name, value) at the end of the line
//   text alone         an unnamed value, delivered when the next text, an empty line or "}" comes
//   an empty line      one empty unnamed value
//   name {  ...  }     onStructureBegin(name) ... onStructureEnd
//   name=Type { ... }  an inline linked object: structure name, structure Type, the fields, end,
//                      end (the one "}" closes both)
// Blanks around texts are dropped, blanks inside kept; "\xHH" gives the byte HH, any other
// backslash stays. The first line is skipped unchecked. A "{" or "=" without a name before it
// fails the parse; an unbalanced "}" goes to the translator, a missing one at the end is
// accepted (hand-written files rely on it), and text pending at the end is not delivered.
#pragma once

#include "framework/serialization/Decoder.h"
#include "platform/base/List.h"

class TextReader;

class TextDecoderParser : public StreamBasedDecoder {
 public:
  struct Tokens {
    enum Type : int {
      Undefined = 0,
      Text = 1,
      BracketOpen = 2,
      BracketOpenExtra = 3,  // made by the decoder for the type of an inline linked object
      BracketClose = 4,
      Equal = 5,
      EndOfLine = 6,
      CommentStart = 7
    };
  };
  struct Token {
    Tokens::Type type = Tokens::Undefined;
    String value;
  };

  ~TextDecoderParser() override;
  Status parseStream(StreamProvider* stream) override;
  Status continueParse(DecoderContext& context, bool& finished) override;

  // ---- handlers: each clears continueParse after delivering onStructureEnd ----

  virtual Status onText(DecoderContext& context, const String& text, bool& continueParse) = 0;
  virtual Status onBracketOpen(DecoderContext& context, bool& continueParse, bool extra) = 0;
  virtual Status onBracketClose(DecoderContext& context, bool& continueParse) = 0;
  virtual Status onEqual(DecoderContext& context, bool& continueParse) = 0;
  virtual Status onEndOfLine(DecoderContext& context, bool& continueParse) = 0;
  virtual Status onCommentStart(DecoderContext& context, bool& continueParse) = 0;

  // Reads one line and accepts it, whatever it holds.
  bool isValidHeader();

 protected:
  explicit TextDecoderParser(DecoderTranslator* decoderTranslator);

  bool readNextToken(Token& token);
  // The token takes type unless it has one already: then c goes back to the reader (it ends this
  // token and starts the next).
  void setToken(Tokens::Type type, char c, Token& token);
  void setToken(Tokens::Type type, const String& value, Token& token, char c);
  void addText(char c, Token& token, String& pendingSpaces);
  // The tokens Text name and BracketOpenExtra, handled before anything further is read.
  void pushBackNamedStructure(const String& name);
  void pushBackEndStructure();
  // The state of a new parse.
  virtual void reset();

  Token previousToken;  // its kind only
  TextReader* textReader;
  List<Token> tokensBuffer;
  int bufferStart;  // the first token of tokensBuffer not handled yet
  Token mToken;     // the token being handled, its text's room kept from token to token
};

class TextDecoder : public TextDecoderParser {
 public:
  struct STATE {
    enum Type : int { NONE = 0, VALUE = 1, COMMENT = 2 };
  };

  explicit TextDecoder(DecoderTranslator* decoderTranslator);

  Status onText(DecoderContext& context, const String& text, bool& continueParse) override;
  Status onBracketOpen(DecoderContext& context, bool& continueParse, bool extra) override;
  Status onBracketClose(DecoderContext& context, bool& continueParse) override;
  Status onEqual(DecoderContext& context, bool& continueParse) override;
  Status onEndOfLine(DecoderContext& context, bool& continueParse) override;
  Status onCommentStart(DecoderContext& context, bool& continueParse) override;

 protected:
  Status onNamedValue(DecoderContext& context, const String& value);
  Status onUnamedValue(DecoderContext& context);
  void reset() override;

  String currentText;
  String currentValue;
  STATE::Type state;
  // One entry per open structure: 1 for the type structure of an inline linked object, whose
  // "}" also ends the structure of its link. Keeping the second end until that "}" gives a
  // translator that does not recurse the same events as one that does.
  List<U8> openStructures;
};
