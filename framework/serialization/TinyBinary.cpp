/*
 * Writes object trees as a stream of one-byte tags with length-prefixed texts, and reads such a
 * stream back into translator events. The encoder keeps no record of open structures, so each
 * header call needs its matching footer call. The decoder keeps only its reader and mEnded between
 * calls of continueParse, each of which returns after one closing tag or at the end of the stream.
 */
#include "framework/serialization/TinyBinary.h"

#include "framework/reflection/Descriptor.h"

#include "platform/base/BinaryStream.h"
#include "platform/base/Log.h"

using SerializationInternal::kDecoderSource;

namespace {
// The encoder and the decoder share these tags; changing one makes streams already written
// unreadable.
constexpr char kBegin = '{';
constexpr char kEnd = '}';
constexpr char kNamed = 'N';
constexpr char kUnnamed = 'U';
// The largest count that fits the 16-bit length in front of a text.
constexpr int kLongestText = 0xFFFF;
constexpr int kReadAhead = 16384;
}  // namespace

// ---- TinyBinaryEncoder ----

bool TinyBinaryEncoder::writeStartDocument(const Instance&, const String&) { return true; }

void TinyBinaryEncoder::writeText(const String& text) {
  // Checked before the cast below: a count of 65536 would become 0, and a reader would take the
  // text's bytes for tags.
  if (text.getCount() > kLongestText) {
    writer.setFailed();
    return;
  }
  (void)writer.writeItem(static_cast<U16>(text.getCount()));
  (void)writer.writeText(text);
}

void TinyBinaryEncoder::writeObjectHeader(const String& name, const Descriptor*, bool, bool) {
  (void)writer.writeText(kBegin);
  writeText(name);
}

void TinyBinaryEncoder::writeObjectFooter(const String&, const Descriptor*, bool, bool) { (void)writer.writeText(kEnd); }

void TinyBinaryEncoder::writeFieldValue(const String& name, const String& value, const Descriptor*, bool isListItem) {
  if (isListItem) {
    (void)writer.writeText(kUnnamed);
    writeText(value);
    return;
  }
  (void)writer.writeText(kNamed);
  writeText(name);
  writeText(value);
}

// A member "next" of type Point gives '{' "next" '{' "Point"; a list item has no link name and
// gives '{' "Point" alone.
void TinyBinaryEncoder::writeLinkedObjectHeader(const String& name, const Descriptor* type, bool isListItem) {
  const Descriptor* wrapper = Descriptor::getClassDescriptor();
  if (!isListItem) writeObjectHeader(name, nullptr, false, false);
  writeObjectHeader(SerializationInternal::typeName(type), wrapper, false, isListItem);
}

// Has to write as many ends as writeLinkedObjectHeader wrote beginnings: two for a member, one for
// a list item.
void TinyBinaryEncoder::writeLinkedObjectFooter(const String&, const Descriptor*, bool isListItem) {
  (void)writer.writeText(kEnd);
  if (!isListItem) (void)writer.writeText(kEnd);
}

// ---- TinyBinaryDecoder ----

TinyBinaryDecoder::~TinyBinaryDecoder() { delete reader; }

Status TinyBinaryDecoder::parseStream(StreamProvider* stream) {
  delete reader;
  // The decoder reads the stream to its end: read ahead in pieces.
  reader = new Reader(stream, kReadAhead);
  mEnded = false;
  const Status status = parseAll();
  delete reader;
  reader = nullptr;
  return status;
}

// The text gets its full size first and is then filled in place: the bytes 2, 0, 'a', 'b' give
// "ab". An empty text is done after its length.
Status TinyBinaryDecoder::readString(String& text) {
  U16 count = 0;
  if (reader->readItem(count) != STATUS_SUCCESS) return STATUS_FAILURE;
  text.set(static_cast<int>(count));
  if (count == 0) return STATUS_SUCCESS;
  return reader->readItems(text.getBuffer(), static_cast<int>(count));
}

// name and value are local, so a nested call made by the translator cannot overwrite those of the
// call around it.
Status TinyBinaryDecoder::continueParse(DecoderContext& context, bool& finished) {
  finished = false;
  String name;
  String value;
  for (;;) {
    char tag = 0;
    // Ending between two tokens is a normal finish, even with structures still open. mEnded lets
    // the calls further out finish as well without reading again.
    if (mEnded || reader->readItem(tag) != STATUS_SUCCESS) {
      mEnded = true;
      finished = true;
      return STATUS_SUCCESS;
    }
    switch (tag) {
      case kBegin:
        if (readString(name) != STATUS_SUCCESS) {
          return Log::report(STATUS_FAILURE, "readString(name)", __PRETTY_FUNCTION__, kDecoderSource, __LINE__);
        }
        // A translator may read the whole structure in here by a nested call; the loop then goes
        // on with what follows its end.
        if (translator->onStructureBegin(context, name) == STATUS_FAILURE) {
          return Log::report(STATUS_FAILURE, "translator->onStructureBegin(context, name)", __PRETTY_FUNCTION__,
                             kDecoderSource, __LINE__);
        }
        break;
      case kEnd:
        if (translator->onStructureEnd(context) == STATUS_FAILURE) {
          return Log::report(STATUS_FAILURE, "translator->onStructureEnd(context)", __PRETTY_FUNCTION__,
                             kDecoderSource, __LINE__);
        }
        // The end is only known by trying to read on; the next call finds it.
        return STATUS_SUCCESS;
      case kNamed:
        if (readString(name) != STATUS_SUCCESS || readString(value) != STATUS_SUCCESS) {
          return Log::report(STATUS_FAILURE, "readString(name) && readString(value)", __PRETTY_FUNCTION__,
                             kDecoderSource, __LINE__);
        }
        if (translator->onValue(context, name, value) == STATUS_FAILURE) {
          return Log::report(STATUS_FAILURE, "translator->onValue(context, name, value)", __PRETTY_FUNCTION__,
                             kDecoderSource, __LINE__);
        }
        break;
      case kUnnamed:
        // A list item carries no name, so one text follows the tag and the event with a single
        // text is sent.
        if (readString(value) != STATUS_SUCCESS) {
          return Log::report(STATUS_FAILURE, "readString(value)", __PRETTY_FUNCTION__, kDecoderSource, __LINE__);
        }
        if (translator->onValue(context, value) == STATUS_FAILURE) {
          return Log::report(STATUS_FAILURE, "translator->onValue(context, value)", __PRETTY_FUNCTION__,
                             kDecoderSource, __LINE__);
        }
        break;
      default:
        // A stray byte is skipped on its own.
        break;
    }
  }
}
