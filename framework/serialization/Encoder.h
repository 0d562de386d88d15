// Encoder: the writer that the Serializer drives, one per document: the document's start and
// end, each structure's header and footer, each value, each inline linked object. The
// line-oriented encoders share the layout: every line after the document start is written as
// the new-line text, the indentation (two spaces a level, with FULL only) and the content, so a
// document ends without a new line.
//
// TextEncoder writes the text object format:
//
//   VORN-1.0 Object          the first line
//   name {                   a structure (an object by its type name, a member by its field name,
//                            a structured list item as "item")
//   }                        the end of the innermost structure
//   name=value               a named value
//   value                    an unnamed value: one list item
//   name=Type {              an inline linked object; its fields follow, one "}" closes it
//
// Values are escaped with "\xHH" (upper-case digits) for the double quote, the backslash, '{',
// '}', '=', CR, LF, the comment marker 0x05, a '/' followed by another '/', and blanks and tabs
// at either end, so that every text reads back as it was. Names are written as they are.
//
// The output is buffered: it reaches the stream when close() runs or the encoder is deleted.
#pragma once

#include "framework/serialization/Serializer.h"
#include "platform/base/BinaryStream.h"

class Encoder {
 public:
  Encoder(StreamProvider* stream, Serializer::Indentation::Type indentation, Serializer::NewLine::Type newLine);
  // For encoders that write files themselves: no stream, empty new-line and indentation texts.
  Encoder(const Path& path, Serializer::Indentation::Type indentation, Serializer::NewLine::Type newLine);
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // ---- virtual operations, in slot order ----

  // Hands what is buffered to the stream and lets go of it.
  virtual ~Encoder();
  // False stops the save.
  virtual bool writeStartDocument(const Instance& top, const String& tag) = 0;
  virtual void writeEndDocument() = 0;
  virtual void writeObjectHeader(const String& name, const Descriptor* type, bool isList, bool isListItem) = 0;
  virtual void writeObjectFooter(const String& name, const Descriptor* type, bool isList, bool isListItem) = 0;
  virtual void writeFieldValue(const String& name, const String& value, const Descriptor* type, bool isListItem) = 0;
  virtual void writeLinkedObjectHeader(const String& name, const Descriptor* type, bool isListItem) = 0;
  virtual void writeLinkedObjectFooter(const String& name, const Descriptor* type, bool isListItem) = 0;
  // Finishes the output: the buffer flushed, the stream let go. STATUS_FAILURE when anything
  // could not be written.
  virtual Status close();

  // ---- the line layout ----

  // The new-line text, the indentation of level (FULL only), then text.
  void writeIndentedText(int level, const String& text);
  // The same with "%0" (and "%1") of format replaced by a (and b).
  void writeIndentedText(int level, const char* format, const String& a);
  void writeIndentedText(int level, const char* format, const String& a, const String& b);

  Writer& getWriter() { return writer; }

 protected:
  void writeLineStart(int level);
  // The format's text with "%0" and "%1" replaced, straight into the writer.
  void writeFormatted(const char* format, const String* a, const String* b);

  Writer writer;
  Serializer::Indentation::Type indentation;
  String newLineStr;
  int currentLevel;
  String indentText;
};

class TextEncoder : public Encoder {
 public:
  TextEncoder(StreamProvider* stream, Serializer::Indentation::Type indentation, Serializer::NewLine::Type newLine)
      : Encoder(stream, indentation, newLine) {}

  bool writeStartDocument(const Instance& top, const String& tag) override;
  void writeEndDocument() override {}
  void writeObjectHeader(const String& name, const Descriptor* type, bool isList, bool isListItem) override;
  void writeObjectFooter(const String& name, const Descriptor* type, bool isList, bool isListItem) override;
  void writeFieldValue(const String& name, const String& value, const Descriptor* type, bool isListItem) override;
  void writeLinkedObjectHeader(const String& name, const Descriptor* type, bool isListItem) override;
  void writeLinkedObjectFooter(const String& name, const Descriptor* type, bool isListItem) override;

  // The value with its escapes (see above).
  static String encodeText(const String& text);
  // The same, appended to out.
  static void appendEncoded(const String& text, String& out);
  // Whether text needs no escape.
  static bool isPlain(const String& text);
};
