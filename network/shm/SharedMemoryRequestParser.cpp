/*
 * Decodes what a client wrote into the request stream and acts on it. A command request is read
 * whole, run through the deferred commands and answered; push mode instead stays in a loop that
 * hands value frames to the push-connections manager until the stream ends or a frame fails. Both
 * work on the session's Reader, whose sticky status tells a failed read from an empty string. The
 * helpers hide whether the stream is a ring, which can wait and close, or another stream, which
 * has only the bytes at hand.
 */
#include "network/shm/SharedMemoryRequestParser.h"

#include "framework/pointers/PushConnectionsManager.h"
#include "framework/processing/DeferredDelegates.h"
#include "network/shm/SharedMemoryServer.h"
#include "network/shm/SharedMemoryStream.h"
#include "platform/base/Log.h"

// The code below reads and writes the framing's u16 and i32 words through these types; another
// size would shift every byte after them.
static_assert(sizeof(unsigned short) == 2 && sizeof(int) == 4 && sizeof(unsigned int) == 4, "wire words");

namespace {

// Null for a null stream too, as dynamic_cast keeps a null pointer null.
SharedMemoryStream* asRing(StreamProvider* stream) { return dynamic_cast<SharedMemoryStream*>(stream); }

}  // namespace

// ---- the request stream ----

String SharedMemoryRequestParserHelper::readString(Reader* reader) {
  // An empty text stands for length 0 and for a failed read alike, so a caller has to look at the
  // reader's status afterwards.
  unsigned short length = 0;
  String text;
  if (reader->readItem(length) != STATUS_SUCCESS || length == 0) return text;
  text.set(static_cast<int>(length));
  if (reader->readItems(text.getBuffer(), length) != STATUS_SUCCESS) text.clear();
  return text;
}

bool SharedMemoryRequestParserHelper::hasData(StreamProvider* stream) {
  if (SharedMemoryStream* ring = asRing(stream)) return ring->hasUnreadData();
  return stream != nullptr && stream->getRemaining() != 0;
}

bool SharedMemoryRequestParserHelper::waitData(StreamProvider* stream, const SharedMemoryServer& server) {
  SharedMemoryStream* ring = asRing(stream);
  if (ring == nullptr) return hasData(stream);
  for (;;) {
    // Tested before the data, so a stopped server or a closed ring ends the wait even while unread
    // bytes are left.
    if (!server.isRunning() || !ring->isOpen()) return false;
    if (ring->hasUnreadData()) return true;
    if (ring->waitData(WAIT_SLICE_MS)) return true;
  }
}

void SharedMemoryRequestParserHelper::close(StreamProvider* stream) {
  if (SharedMemoryStream* ring = asRing(stream)) ring->close();
}

// ---- commands ----

Status SharedMemoryCallRequestParser::execute(const Vorn::SharedPtr<SharedMemoryServer>& server,
                                              PacketFlags::Type flags, Reader* requestReader,
                                              Writer* responseWriter) {
  // The session loop has taken the flags byte already, so the count comes first here. For the
  // command get, address, name it is 3, and the first item follows as the bytes 3 and 0, then the
  // letters of get.
  unsigned char count = 0;
  if (requestReader->readItem(count) != STATUS_SUCCESS) return STATUS_FAILURE;
  List<String> items;
  items.setCapacity(count);
  for (int i = 0; i < count; ++i) {
    String item = SharedMemoryRequestParserHelper::readString(requestReader);
    if (requestReader->getStatus() != STATUS_SUCCESS) return STATUS_FAILURE;
    items.pushBackItem(static_cast<String&&>(item));
  }
  String result;
  const Status status = DeferredCommands::run(server ? server->getDelegates() : nullptr, items, result);
  // With NO_RESULT the command has run all the same; only its text is dropped, and the caller
  // still gets the status.
  if ((flags & PacketFlags::NO_RESULT) == 0) {
    (void)responseWriter->writeItem(static_cast<unsigned char>(status & 0xFF));
    (void)responseWriter->writeItem(static_cast<int>(result.getCount()));
    (void)responseWriter->writeText(result);
    (void)responseWriter->flushBuffer();
  }
  return status;
}

// ---- push mode ----

namespace {

// END sends execute back to waiting for more frames, CLOSE makes it close the stream and leave
// push mode.
enum class Batch { END, CLOSE };

// Frames while the stream holds data: END at an end-of-batch frame or when the bytes at hand are
// read, CLOSE when a frame was refused or broken.
Batch readBatch(const SharedMemoryServer& server, PushConnectionsManager* manager, Reader* reader) {
  StreamProvider* const stream = reader->getStream();
  // The running check is made between frames, not between the values of one frame.
  while (SharedMemoryRequestParserHelper::hasData(stream) && server.isRunning()) {
    uint32_t header[2] = {0, 0};  // the id and the count, read as one block
    if (reader->readItems(header, 2) != STATUS_SUCCESS) return Batch::CLOSE;
    // Compared before the lookup, so the marker never reaches the manager as an id; its count word
    // has been read with it and is ignored.
    if (header[0] == SharedMemoryPushRequestParser::END_OF_BATCH) return Batch::END;
    const Descriptor* closedType = nullptr;
    PushConnectionsManager::Use use =
        manager != nullptr ? manager->use(header[0], &closedType) : PushConnectionsManager::Use();
    // The unwanted values still have to be decoded by their type, since that is the only way to
    // find where the next header begins.
    if (!use && closedType != nullptr) {
      // Pushed before its close, read after it: dropped, and the session goes on.
      if (PushConnectionsManager::dropValues(closedType, reader, header[1])) continue;
      Log::error("shared-memory push: the values for closed push connection %0 cannot be read; the session ends",
                 header[0]);
      return Batch::CLOSE;
    }
    // A null manager ends here as well: use is empty and closedType was never set.
    if (!use) {
      Log::error("shared-memory push: no open push connection %0; the session ends", header[0]);
      return Batch::CLOSE;
    }
    // A frame with id 7 and count 3 makes three calls of pushValue; if the second value is
    // refused, the third is still tried.
    for (uint32_t i = 0; i < header[1]; ++i) {
      const PushConnectionsManager::PushOutcome outcome = use.get()->pushValue(reader);
      // A refused value was decoded whole: the next one is found. Any other failure loses the
      // place in the stream.
      if (outcome == PushConnectionsManager::PushOutcome::UNDECODABLE ||
          outcome == PushConnectionsManager::PushOutcome::TARGET_GONE) {
        Log::error("shared-memory push: a value for push connection %0 cannot be delivered; the session ends",
                   header[0]);
        return Batch::CLOSE;
      }
    }
  }
  return Batch::END;
}

}  // namespace

Status SharedMemoryPushRequestParser::execute(const Vorn::SharedPtr<SharedMemoryServer>& server, PacketFlags::Type,
                                              Reader* requestReader, Writer*) {
  unsigned char ignored = 0;
  (void)requestReader->readItem(ignored);  // the count of the switch request
  StreamProvider* const stream = requestReader->getStream();
  if (!server) {
    SharedMemoryRequestParserHelper::close(stream);
    return STATUS_SUCCESS;
  }
  PushConnectionsManager* const manager = server->getPushConnectionsManager();
  while (SharedMemoryRequestParserHelper::waitData(stream, *server)) {
    if (readBatch(*server, manager, requestReader) == Batch::CLOSE) {
      SharedMemoryRequestParserHelper::close(stream);
      break;
    }
    if (asRing(stream) != nullptr) Thread::yield();
  }
  return STATUS_SUCCESS;
}
