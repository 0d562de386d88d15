// XmlEncoder: the XML export of object trees (written only; nothing reads it back).
//
//   <?xml version="1.0"?>
//   <objects>
//     <Point x="1" y="2">          an object: its plain values as attributes
//       <names>                    a structured member or a list: a child element
//         <item value="a" />       a list value
//       </names>
//       <next link="root/b" />     a link: an empty element holding the target's name
//     </Point>
//   </objects>
//
// Attributes can only be added while their element's start tag is open: a plain value handed
// over after a child element (the serializer writes plain values first, so only the scalars of
// an inline linked object after its first child, an empty polymorphic member or a top-level
// value) is dropped. Attribute values have '&', '<', '>' and '"' escaped, and tabs and line
// ends, which a parser would read as blanks; element and attribute names (type and field
// names) are written as they are. With indentation NONE the document is
// one line.
#pragma once

#include "framework/serialization/Encoder.h"

class XmlEncoder : public Encoder {
 public:
  XmlEncoder(StreamProvider* stream, Serializer::Indentation::Type indentation, Serializer::NewLine::Type newLine);
  ~XmlEncoder() override;

  bool writeStartDocument(const Instance& top, const String& header) override;
  void writeEndDocument() override;
  void writeObjectHeader(const String& name, const Descriptor* type, bool isList, bool isListItem) override;
  void writeObjectFooter(const String& name, const Descriptor* type, bool isList, bool isListItem) override;
  void writeFieldValue(const String& name, const String& value, const Descriptor* type, bool isListItem) override;
  void writeLinkedObjectHeader(const String&, const Descriptor*, bool) override {}
  void writeLinkedObjectFooter(const String&, const Descriptor*, bool) override {}

  // The text as an attribute value: '&', '<', '>' and '"' as entities, tabs, CR and LF as
  // character references, the other control characters (which XML cannot hold) as U+FFFD.
  static String encodeText(const String& text);
  // The text with '&', '<', '>' and '"' as entities (and the white space and control characters
  // of encodeText when whiteSpace is set), appended to out.
  static void appendEscaped(const String& text, bool whiteSpace, String& out);

 private:
  // One open element, from the document's "objects" to the innermost one.
  struct Node {
    Node* parent;
    bool haveChilds;
  };

  void pushNode();
  void popNode();
  // " name=\"value\"" on the open start tag.
  void writeAttribute(const char* name, int nameCount, const String& value);
  void writeEscaped(const String& text);

  Node* currentNode;
  bool candAddAttrib;
  bool completeStartElement;
};
