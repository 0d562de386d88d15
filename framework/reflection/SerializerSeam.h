// The serializer's services that the descriptors use: the JSON text of an instance, one value
// read from JSON text, and one object read from JSON text. The serializer installs them when
// it is linked in; until then writing produces no text and reading fails (logged once).
//
// install() is made during start-up, before other threads convert values; reads of the
// installed table are atomic.
#pragma once

#include "platform/base/Status.h"

class Instance;
class Object;
class Path;
class Settings;
class String;
class StreamProvider;

class SerializerSeam {
 public:
  struct Services {
    // Writes instance as JSON into stream: with the version header, or without it when the
    // calling thread's JSON encoder format version is set to 0 or less; no indentation, new
    // lines of the Windows form, linked objects exported as a list, no context.
    void (*saveJson)(const Instance& instance, StreamProvider* stream);
    // Parses the JSON text of stream as one value stored into target (a single-value
    // translator over target); the decoder's status.
    Status (*loadJsonValue)(StreamProvider* stream, const Instance& target);
    // Decodes one object from the JSON text of stream; the caller owns it; null when nothing
    // could be decoded.
    Object* (*loadJsonObject)(StreamProvider* stream);
    // The framework settings read from a JSON file (a new record the caller owns); null when the
    // file cannot be read or holds no settings.
    Settings* (*loadSettings)(const Path& file);
  };

  // Installs services (null removes them); the table must outlive its use.
  static void install(const Services* services);
  // The installed services, or null.
  static const Services* get();

  // The answer of a text command that writes a value (the type command): instance serialised in
  // format (JSON when null), appended to answer. 0 done, 1 the save failed, 2 reading the saved
  // text failed.
  typedef int (*AnswerWriter)(const Instance& instance, const String* format, String& answer);
  static void installAnswerWriter(AnswerWriter writer);
  // The installed writer, or null.
  static AnswerWriter getAnswerWriter();
};
