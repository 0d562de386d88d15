// CommandAnswer: how a text command writes a value into its answer. The serializer writes JSON
// (or the format the command was given: "json", "json_noversion", "text", "html", any other word
// text), fully indented with Windows line ends, no format header, no context, linked objects not
// exported; into a memory stream of 32 KiB first capacity, whose text is then appended to the
// answer.
//
//   CommandAnswer out(format);                    // null: JSON
//   if (out.save(instance) != STATUS_SUCCESS) ... // the serializer's status
//   if (out.read(answer) != STATUS_SUCCESS) ...
//
// One answer per object, on one thread.
#pragma once

#include "framework/reflection/Instance.h"
#include "framework/serialization/Serializer.h"
#include "platform/base/Stream.h"

class CommandAnswer {
 public:
  static constexpr int kStreamCapacity = 32768;

  explicit CommandAnswer(const String* format);
  CommandAnswer(const CommandAnswer&) = delete;
  CommandAnswer& operator=(const CommandAnswer&) = delete;

  Status save(const Instance& instance) { return mSerializer.save(instance, &mStream, nullptr); }
  Status save(const String* text) { return mSerializer.save(text, &mStream, nullptr); }
  Status save(const List<String>* texts) { return mSerializer.save(texts, &mStream, nullptr); }
  // Appends what was saved to answer.
  Status read(String& answer);

  // What failed in write(): nothing, the save or the read.
  enum Failure : int { NONE = 0, SAVE = 1, READ = 2 };
  // The instance written in the format, appended to answer.
  static Failure write(const Instance& instance, const String* format, String& answer);

 private:
  Serializer mSerializer;
  MemoryStream mStream;
};
