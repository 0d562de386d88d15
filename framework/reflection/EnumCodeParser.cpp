#include "framework/reflection/EnumCodeParser.h"

#include "platform/base/Log.h"

namespace {

EnumCodeParser::Tokens::Type kindOf(char c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\r':
    case ' ':
      return EnumCodeParser::Tokens::Space;
    case '=':
      return EnumCodeParser::Tokens::Equal;
    case ',':
      return EnumCodeParser::Tokens::Comma;
    case '(':
      return EnumCodeParser::Tokens::BeginBraket;
    case ')':
      return EnumCodeParser::Tokens::EndBraket;
    default:
      return EnumCodeParser::Tokens::Text;
  }
}

}  // namespace

void EnumCodeParser::addTextChar(char c, Token& token) {
  if (token.type == Tokens::Undefined) token.type = Tokens::Text;
  token.value.append(c);
}

// A character that ends a word is given back, so that the next token begins with it.
void EnumCodeParser::setToken(TextReader& textReader, Tokens::Type type, char c, Token& token) {
  if (token.type == Tokens::Undefined) {
    token.type = type;
  } else {
    textReader.push(c);
  }
}

bool EnumCodeParser::readNextToken(TextReader& textReader, Token& token) {
  token.type = Tokens::Undefined;
  token.value.clear();
  char c = 0;
  while (textReader.readItem(c) == STATUS_SUCCESS) {
    const Tokens::Type kind = kindOf(c);
    if (kind == Tokens::Text) {
      addTextChar(c, token);
      continue;
    }
    setToken(textReader, kind, c, token);
    break;
  }
  return token.type != Tokens::Undefined;
}

Status EnumCodeParser::continueParsing(TextReader& textReader, Item& item, bool& finished) {
  States::Type state = States::Undefined;
  bool continueParse = true;
  if (textReader.isEnd()) {
    finished = true;
    return STATUS_SUCCESS;
  }
  Token token;
  for (;;) {
    if (!readNextToken(textReader, token)) {
      finished = true;
      return STATUS_SUCCESS;
    }
    switch (token.type) {
      case Tokens::Text:
        if (token.value == "ENUM_ITEM_ARGS") {
          state = States::Args;
        } else if (state == States::Undefined) {
          item.name = token.value;
          state = States::Name;
        } else if (state == States::Value) {
          item.haveValue = true;
          (void)stringToValue(token.value, item.value);
        } else if (state == States::Args) {
          item.haveText = true;
          item.text = token.value;
        }
        break;
      case Tokens::Equal:
        if (state == States::Name) state = States::Value;
        break;
      case Tokens::Comma:
        continueParse = false;
        break;
      case Tokens::Invalid:
        return STATUS_FAILURE;
      default:
        break;
    }
    const bool atEnd = textReader.isEnd();
    if (!continueParse || atEnd) {
      if (atEnd) finished = true;
      return STATUS_SUCCESS;
    }
  }
}

Status EnumCodeParser::parse(StreamProvider* stream) {
  TextReader textReader(stream);
  bool finished = false;
  for (;;) {
    Item item;
    const Status status = continueParsing(textReader, item, finished);
    if (status == STATUS_FAILURE) {
      return Log::report(status, "continueParsing(textReader, item, finished)",
                         "Status EnumCodeParser::parse(StreamProvider *)", "Common/Framework/EnumCodeParser", 9);
    }
    if (!item.name.isEmpty()) {
      if (item.haveValue && item.haveText) {
        onItem(item.name, item.value, item.text);
      } else if (item.haveValue) {
        onItem(item.name, item.value);
      } else if (item.haveText) {
        onItem(item.name, item.text);
      } else {
        onItem(item.name);
      }
    }
    if (finished) return STATUS_SUCCESS;
  }
}
