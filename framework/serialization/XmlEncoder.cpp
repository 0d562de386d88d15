#include "framework/serialization/XmlEncoder.h"

#include <new>

#include "framework/reflection/Descriptor.h"

XmlEncoder::XmlEncoder(StreamProvider* stream, Serializer::Indentation::Type indentationType,
                       Serializer::NewLine::Type newLineType)
    : Encoder(stream, indentationType, newLineType),
      currentNode(nullptr),
      candAddAttrib(false),
      completeStartElement(false) {
  if (indentationType == Serializer::Indentation::NONE) newLineStr.clear();
  // The objects stand one step inside "objects".
  currentLevel = 1;
}

// An unfinished document (a save that stopped half-way) leaves open nodes: they go here.
XmlEncoder::~XmlEncoder() {
  while (currentNode != nullptr) popNode();
}

void XmlEncoder::pushNode() {
  Node* node = new (std::nothrow) Node{currentNode, false};
  if (node == nullptr) {
    // The structure can no longer be followed: the document is lost, and the save says so.
    writer.setFailed();
    return;
  }
  currentNode = node;
}

void XmlEncoder::popNode() {
  Node* node = currentNode;
  if (node == nullptr) return;
  currentNode = node->parent;
  delete node;
}

namespace {

// Calls piece(text, count) for each run of plain bytes and each entity, in order. When whiteSpace
// is set (XML), tabs and line ends as character references too, since a parser turns them into
// blanks in an attribute value, and the other control characters as U+FFFD.
template <class Piece>
void escapeMarkup(const String& text, bool whiteSpace, Piece&& piece) {
  const char* s = text.get();
  const int n = text.getCount();
  int run = 0;
  for (int i = 0; i < n; ++i) {
    const char* entity;
    int count;
    switch (s[i]) {
      case '&':
        entity = "&amp;";
        count = 5;
        break;
      case '<':
        entity = "&lt;";
        count = 4;
        break;
      case '>':
        entity = "&gt;";
        count = 4;
        break;
      case '"':
        entity = "&quot;";
        count = 6;
        break;
      case '\t':
        if (!whiteSpace) continue;
        entity = "&#9;";
        count = 4;
        break;
      case '\n':
        if (!whiteSpace) continue;
        entity = "&#10;";
        count = 5;
        break;
      case '\r':
        if (!whiteSpace) continue;
        entity = "&#13;";
        count = 5;
        break;
      default:
        // XML has no form for the other control characters, not even a reference: written as
        // they are, one would make the whole document unreadable.
        if (!whiteSpace || static_cast<unsigned char>(s[i]) >= 0x20) continue;
        entity = "&#xFFFD;";
        count = 8;
        break;
    }
    if (i > run) piece(s + run, i - run);
    piece(entity, count);
    run = i + 1;
  }
  if (n > run) piece(s + run, n - run);
}

}  // namespace

void XmlEncoder::appendEscaped(const String& text, bool whiteSpace, String& out) {
  out.reserve(out.getCount() + text.getCount());
  escapeMarkup(text, whiteSpace, [&out](const char* piece, int count) { out.append(piece, count); });
}

String XmlEncoder::encodeText(const String& text) {
  String encoded;
  appendEscaped(text, true, encoded);
  return encoded;
}

void XmlEncoder::writeEscaped(const String& text) {
  escapeMarkup(text, true, [this](const char* piece, int count) { (void)writer.writeText(piece, count); });
}

void XmlEncoder::writeAttribute(const char* name, int nameCount, const String& value) {
  (void)writer.writeText(' ');
  (void)writer.writeText(name, nameCount);
  (void)writer.writeText("=\"", 2);
  writeEscaped(value);
  (void)writer.writeText('"');
}

bool XmlEncoder::writeStartDocument(const Instance&, const String& header) {
  (void)writer.writeText(header);
  (void)writer.writeText("<?xml version=\"1.0\"?>", 21);
  (void)writer.writeText(newLineStr);
  (void)writer.writeText("<objects>", 9);
  pushNode();
  return true;
}

void XmlEncoder::writeEndDocument() {
  (void)writer.writeText(newLineStr);
  (void)writer.writeText("</objects>", 10);
  popNode();
}

void XmlEncoder::writeObjectHeader(const String& name, const Descriptor*, bool, bool) {
  if (currentNode != nullptr) currentNode->haveChilds = true;
  if (completeStartElement) (void)writer.writeText('>');
  writeLineStart(currentLevel);
  (void)writer.writeText('<');
  (void)writer.writeText(name);
  ++currentLevel;
  candAddAttrib = true;
  completeStartElement = true;
  pushNode();
}

void XmlEncoder::writeObjectFooter(const String& name, const Descriptor*, bool, bool) {
  --currentLevel;
  if (currentNode != nullptr && currentNode->haveChilds) {
    writeLineStart(currentLevel);
    (void)writer.writeText("</", 2);
    (void)writer.writeText(name);
    (void)writer.writeText('>');
  } else if (indentation == Serializer::Indentation::NONE) {
    (void)writer.writeText("/>", 2);
  } else {
    (void)writer.writeText(" />", 3);
  }
  candAddAttrib = false;
  completeStartElement = false;
  popNode();
}

void XmlEncoder::writeFieldValue(const String& name, const String& value, const Descriptor* type, bool isListItem) {
  if (type != nullptr && type->isLink()) {
    writeObjectHeader(name, nullptr, false, isListItem);
    writeAttribute("link", 4, value);
    writeObjectFooter(name, nullptr, false, isListItem);
  } else if (isListItem) {
    writeObjectHeader(name, type, false, true);
    writeAttribute("value", 5, value);
    writeObjectFooter(name, type, false, true);
  } else if (candAddAttrib) {
    writeAttribute(name.get(), name.getCount(), value);
  }
}
