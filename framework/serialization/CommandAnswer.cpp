/*
 * Sets up a serializer that saves into a private memory stream and appends the resulting text to
 * the caller's string; the static write() runs both steps on a temporary object and names the one
 * that failed.
 */
#include "framework/serialization/CommandAnswer.h"

#include "platform/base/BinaryStream.h"

CommandAnswer::CommandAnswer(const String* format) : mStream(kStreamCapacity) {
  mSerializer.setFormat(Serializer::Format::JSON);
  mSerializer.setIndentation(Serializer::Indentation::FULL);
  mSerializer.setNewLine(Serializer::NewLine::WINDOWS);
  mSerializer.setFormatHeader(Serializer::FormatHeader::NONE);
  // Comes after the JSON default, so a given format replaces it.
  if (format != nullptr) mSerializer.setFormat(*format);
  mSerializer.setLinkedObjects(Serializer::LinkedObjects::DONT_EXPORT);
}

Status CommandAnswer::read(String& answer) {
  Reader reader(&mStream);
  return reader.readText(answer);
}

CommandAnswer::Failure CommandAnswer::write(const Instance& instance, const String* format, String& answer) {
  CommandAnswer out(format);
  if (out.save(instance) != STATUS_SUCCESS) return SAVE;
  if (out.read(answer) != STATUS_SUCCESS) return READ;
  return NONE;
}
