/*
 * Holds the format-independent part of parsing: the entry points check their arguments and pass a
 * path or stream on to the decoder's own parsing, and parseAll() drives continueParse() until the
 * input is exhausted. The entry that takes a format name builds a decoder on the stack for that
 * one call, so the decoder and its state end with the parse.
 */
#include "framework/serialization/Decoder.h"

#include "framework/serialization/JsonDecoder.h"
#include "framework/serialization/TextDecoder.h"
#include "framework/serialization/TinyBinary.h"
#include "platform/base/Log.h"
#include "platform/base/Stream.h"

const char* const SerializationInternal::kDecoderSource = "Common/Framework/Decoder";

Status Decoder::parse(const Path& path) {
  if (translator == nullptr || !FileSystem::fileExists(path)) return STATUS_FAILURE;
  return parsePath(path);
}

Status Decoder::parse(StreamProvider* stream) {
  if (translator == nullptr || stream == nullptr) return STATUS_FAILURE;
  return parseStream(stream);
}

Status Decoder::parse(DecoderContext& context) {
  // A context made for another decoder would mix two parsing states, so it is refused before any
  // event.
  if (context.decoder != this) return STATUS_FAILURE;
  bool finished = false;
  return continueParse(context, finished);
}

Status Decoder::parseAll() {
  DecoderContext context(this, translator->getBeginContextUserData());
  bool finished = false;
  // One call may return at the end of a structure that an earlier round opened, since a translator
  // that does not recurse leaves those ends to this loop. Only finished or a failure stops it.
  while (!finished) {
    if (continueParse(context, finished) == STATUS_FAILURE) {
      return Log::report(STATUS_FAILURE, "continueParse(context, finished)", __PRETTY_FUNCTION__,
                         SerializationInternal::kDecoderSource, __LINE__);
    }
  }
  translator->onCompleted();
  return STATUS_SUCCESS;
}

Status StreamBasedDecoder::parsePath(const Path& path) {
  if (translator == nullptr) return STATUS_FAILURE;
  FileStream file;
  if (file.open(path, FileStream::READ) != STATUS_SUCCESS) return STATUS_FAILURE;
  const Status status = parseStream(&file);
  file.close();
  return status;
}

Status FileBasedDecoder::parseStream(StreamProvider*) { return STATUS_FAILURE; }

bool DecoderTranslator::isListMember(DecoderContext&, const String&) { return false; }

namespace {

template <class Stream>
Status parseWithFormat(Stream stream, DecoderTranslator* translator, const String& format) {
  if (format == "text") {
    TextDecoder decoder(translator);
    // The cast brings both stream types to the same entry, whose checks then refuse a null stream
    // or translator.
    return decoder.parse(static_cast<StreamProvider*>(stream));
  }
  if (format == "json") {
    JsonDecoder decoder(translator);
    return decoder.parse(static_cast<StreamProvider*>(stream));
  }
  // MAT files are read from a path only.
  if (format == "mat") return STATUS_FAILURE;
  if (format == "tiny_bin") {
    TinyBinaryDecoder decoder(translator);
    return decoder.parse(static_cast<StreamProvider*>(stream));
  }
  return STATUS_FAILURE;
}

}  // namespace

template <>
Status Decoder::parse<StreamProvider*>(StreamProvider* stream, DecoderTranslator* translator, const String& format) {
  return parseWithFormat(stream, translator, format);
}

template <>
Status Decoder::parse<StringStream*>(StringStream* stream, DecoderTranslator* translator, const String& format) {
  return parseWithFormat(stream, translator, format);
}
