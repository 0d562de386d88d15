// Decoders: every reader of an object format reports what it finds, as format-neutral events,
// to one DecoderTranslator, which builds instances from them. A structure begins (with a name),
// a structure ends, a named value, an unnamed value (a list item).
//
// Nesting goes through the translator: on onStructureBegin the translator may make a child
// context and call continueParse(child, finished) of the context's decoder; that call delivers
// the structure's content with the child context and returns right after the structure's
// onStructureEnd. A translator that does not recurse receives the same events with the outer
// context. The decoder's state belongs to the decoder, not to a context, so it carries across
// the nested calls.
//
// A decoder parses one input at a time; the translator and the stream stay the caller's.
#pragma once

#include "platform/base/Path.h"
#include "platform/base/Status.h"
#include "platform/base/String.h"

class Decoder;
class DecoderContext;
class StreamProvider;
class StringStream;

class DecoderTranslator {
 public:
  virtual ~DecoderTranslator() = default;
  // Once per parse: the data of the outermost context.
  virtual void* getBeginContextUserData() = 0;
  virtual Status onStructureBegin(DecoderContext& context, const String& name) = 0;
  virtual Status onStructureEnd(DecoderContext& context) = 0;
  // A named value.
  virtual Status onValue(DecoderContext& context, const String& name, const String& value) = 0;
  // A named number (only the MAT-file reader delivers numbers).
  virtual Status onValue(DecoderContext& context, const String& name, double value) = 0;
  // An unnamed value: one list item.
  virtual Status onValue(DecoderContext& context, const String& value) = 0;
  virtual Status onValue(DecoderContext& context, double value) = 0;
  // Once, after a parse that succeeded.
  virtual void onCompleted() = 0;
  // Whether the member name of the open structure holds a list or a map: a reader whose format
  // cannot tell an array of one structure from the structure (MAT files) asks before it
  // delivers a structure. No member does here.
  virtual bool isListMember(DecoderContext& context, const String& name);
};

class DecoderContext {
 public:
  DecoderContext(Decoder* contextDecoder, void* data) : decoder(contextDecoder), dataContext(data) {}
  // The parent's decoder, new data.
  DecoderContext(DecoderContext& parent, void* data) : decoder(parent.decoder), dataContext(data) {}

  Decoder* getDecoder() const { return decoder; }
  void* getDataContext() const { return dataContext; }

  Decoder* decoder;
  void* dataContext;
};

class Decoder {
 public:
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // ---- virtual operations, in slot order ----

  virtual ~Decoder() = default;
  virtual Status parsePath(const Path& path) = 0;
  virtual Status parseStream(StreamProvider* stream) = 0;
  // Delivers events until a structure opened outside this call ends (right after its
  // onStructureEnd) or the input is exhausted (finished is then true). -1 on a failure, after
  // reporting it.
  virtual Status continueParse(DecoderContext& context, bool& finished) = 0;

  // ---- entries ----

  // -1 without a translator or when the file does not exist.
  Status parse(const Path& path);
  // -1 without a translator or a stream.
  Status parse(StreamProvider* stream);
  // The content of the structure just begun, for a translator; -1 when the context is another
  // decoder's.
  Status parse(DecoderContext& context);

  // The decoder chosen by format name ("text", "json", "tiny_bin"; "mat" reads files only and
  // answers -1 for a stream), made for this call and bound to translator. Any other name
  // answers -1 without calling the translator.
  template <class Stream>
  static Status parse(Stream stream, DecoderTranslator* translator, const String& format);

  DecoderTranslator* getTranslator() const { return translator; }

 protected:
  explicit Decoder(DecoderTranslator* decoderTranslator) : translator(decoderTranslator) {}
  // The parse loop: the outermost context, continueParse until finished, then onCompleted.
  Status parseAll();

  DecoderTranslator* translator;
};

template <>
Status Decoder::parse<StreamProvider*>(StreamProvider* stream, DecoderTranslator* translator, const String& format);
template <>
Status Decoder::parse<StringStream*>(StringStream* stream, DecoderTranslator* translator, const String& format);

// A decoder of a stream format: a path is read through a file stream.
class StreamBasedDecoder : public Decoder {
 public:
  Status parsePath(const Path& path) override;

 protected:
  explicit StreamBasedDecoder(DecoderTranslator* decoderTranslator) : Decoder(decoderTranslator) {}
};

// A decoder that reads files only: a stream is refused.
class FileBasedDecoder : public Decoder {
 public:
  Status parseStream(StreamProvider* stream) override;

 protected:
  explicit FileBasedDecoder(DecoderTranslator* decoderTranslator) : Decoder(decoderTranslator) {}
};

namespace SerializationInternal {
// The logical source path of the decoders' failure reports.
extern const char* const kDecoderSource;

// The token takes type (and value, when given) unless it has a type already: then c goes back
// to the reader, where it ends this token and starts the next.
template <class Reader, class Token, class Type>
void setToken(Reader* reader, Type type, const String* value, Token& token, char c) {
  if (token.type != Type{}) {
    reader->unread(c);
    return;
  }
  token.type = type;
  if (value != nullptr) token.value = *value;
}

// The characters that end a run of plain text for TextReader::readRun.
struct StopCharacters {
  explicit StopCharacters(const char* characters, int count) : values() {
    for (int i = 0; i < count; ++i) values[static_cast<unsigned char>(characters[i])] = true;
  }
  bool values[256];
};
}  // namespace SerializationInternal
