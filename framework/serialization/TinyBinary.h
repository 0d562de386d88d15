// The tiny binary format: a flat stream of tagged tokens, the format of every clone.
//
//   '{' text   a structure begins (an object by its type name, a member by its field name, a
//              structured list item as "item", an inline linked object's link and type)
//   '}'        the innermost structure ends
//   'N' text text   a named value
//   'U' text        an unnamed value (a list item)
//
// A text is its length as an unsigned 16-bit item of the base library's Writer/Reader (little
// endian here) and that many bytes. Values are the texts the serializer produces. A text longer
// than 65535 bytes cannot be written: the encoder marks its writer failed, so the save answers
// -1 rather than leave a stream no reader can follow.
//
// Reading: a stray byte between tokens is skipped; a '}' at the outermost level ends that
// continueParse, and the parse loop reads on. A translator event that fails, or a token cut
// short by the end of the stream, ends the parse with -1 (reported, no onCompleted): going on
// would hand a refused structure's tokens to the enclosing one and set wrong fields.
#pragma once

#include "framework/serialization/Decoder.h"
#include "framework/serialization/Encoder.h"

class Reader;

class TinyBinaryEncoder : public Encoder {
 public:
  // Indentation and new lines mean nothing here.
  TinyBinaryEncoder(StreamProvider* stream, Serializer::Indentation::Type indentation, Serializer::NewLine::Type newLine)
      : Encoder(stream, indentation, newLine) {}

  bool writeStartDocument(const Instance& top, const String& tag) override;
  void writeEndDocument() override {}
  void writeObjectHeader(const String& name, const Descriptor* type, bool isList, bool isListItem) override;
  void writeObjectFooter(const String& name, const Descriptor* type, bool isList, bool isListItem) override;
  void writeFieldValue(const String& name, const String& value, const Descriptor* type, bool isListItem) override;
  void writeLinkedObjectHeader(const String& name, const Descriptor* type, bool isListItem) override;
  void writeLinkedObjectFooter(const String& name, const Descriptor* type, bool isListItem) override;

  // One text: its length, then its characters.
  void writeText(const String& text);
};

class TinyBinaryDecoder : public StreamBasedDecoder {
 public:
  explicit TinyBinaryDecoder(DecoderTranslator* decoderTranslator)
      : StreamBasedDecoder(decoderTranslator), reader(nullptr) {}
  ~TinyBinaryDecoder() override;

  Status parseStream(StreamProvider* stream) override;
  Status continueParse(DecoderContext& context, bool& finished) override;

  // One text; STATUS_FAILURE when the stream ends inside it.
  Status readString(String& text);

 private:
  Reader* reader;
  bool mEnded = false;  // the stream ended before a tag byte
};
