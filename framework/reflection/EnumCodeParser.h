// EnumCodeParser: reads the declaration text of an enumeration ("UNKNOWN, NON_UHP, UHP,") and
// reports each named item through one of the four onItem forms. Items are separated by commas,
// each "name [= value] [ENUM_ITEM_ARGS (text)]", words being runs of characters other than
// blanks, '=', ',', '(' and ')'. Brackets are ignored wherever they stand; a second word after the
// name is dropped, a further value or text word replaces the one before; an item without a name
// (the rest after a trailing comma) is not reported. Nothing is reported as an error.
#pragma once

#include "platform/base/BinaryStream.h"
#include "platform/base/String.h"

// Expands to nothing in code, so that an enumerated type's declaration may carry the texts of its
// items, which the declaration text keeps: A = 5 ENUM_ITEM_ARGS(First).
#define ENUM_ITEM_ARGS(...)

class EnumCodeParser {
 public:
  struct Tokens {
    enum Type { Undefined = 0, Space = 1, Text = 2, Equal = 3, Comma = 4, BeginBraket = 5, EndBraket = 6, Invalid = 7 };
  };
  struct Token {
    Tokens::Type type = Tokens::Undefined;
    String value;
  };
  struct States {
    enum Type { Undefined = 0, Name = 1, Value = 2, Args = 3 };
  };
  struct Item {
    String name;
    bool haveValue = false;
    Integer value = 0;
    bool haveText = false;
    String text;
  };

  // Every named item of the stream's text, in order; 0 at the end of the stream.
  Status parse(StreamProvider* stream);

  // The next token; false when the text ended before one began.
  bool readNextToken(TextReader& textReader, Token& token);
  // One item, up to and with its comma or the end of the text (finished then true).
  Status continueParsing(TextReader& textReader, Item& item, bool& finished);

 protected:
  ~EnumCodeParser() = default;

  // An item with neither value nor text, with a value, with a text, with both.
  virtual void onItem(const String& name) = 0;
  virtual void onItem(const String& name, int value) = 0;
  virtual void onItem(const String& name, const String& text) = 0;
  virtual void onItem(const String& name, int value, const String& text) = 0;

  // The token kind of a character that is not part of a word.
  void setToken(TextReader& textReader, Tokens::Type type, char c, Token& token);
  void addTextChar(char c, Token& token);
};
