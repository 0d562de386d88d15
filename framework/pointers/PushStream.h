// PushStreamReader: the reader of one push stream, whatever carries it (the HTTP push route, a
// memory stream in tests). A stream is frames back to back, without header, separator or end
// mark; one frame is
//
//   offset 0  4 bytes  connection id, unsigned little endian: an id given by openConnection, or
//                      0xFFFFFFFF for the connection of the previous frame of this stream
//   offset 4  4 bytes  count, unsigned little endian: the values that follow
//   offset 8  ...      count values, each in the binary form of the connection's type (the
//                      type's binarize / unbinarize)
//
// The values carry no lengths, so a value that cannot be decoded, a frame for an unknown
// connection and one whose target object is gone close the stream: the reader could not find the
// next frame. A setter that refuses a decoded value does not, nor a frame for a connection that
// was closed (or swept since): its values are read by the connection's type and dropped, since
// "close" travels apart from the stream and may overtake the last frames.
//
// PushFrameCollector reads whole frames from a stream that may be slow (a socket) without
// delivering them, so that a transport can take its lock only to deliver them from memory: a
// peer that sends half a frame and then trickles never holds the others' pushes.
#pragma once

#include "framework/pointers/PushConnectionsManager.h"
#include "platform/base/String.h"

class Reader;
class StreamProvider;

class PushStreamReader {
 public:
  enum class Result {
    FRAME,  // a frame was read and delivered (or dropped, for a closed connection)
    END,    // no more frame: the stream ended between frames
    CLOSE,  // the frame was refused or broken: the transport closes the stream
  };

  explicit PushStreamReader(PushConnectionsManager* manager) : mManager(manager), mCurrent(0), mHasCurrent(false) {}

  // One frame from the reader.
  Result readFrame(Reader& reader);
  // Frames until the stream ends (END) or one is refused (CLOSE).
  Result readFrames(Reader& reader);

 private:
  PushConnectionsManager* mManager;
  Natural mCurrent;  // the id of the previous frame's connection
  bool mHasCurrent;
};

class PushFrameCollector {
 public:
  // Bytes of frames collected at most before the transport delivers them: a frame longer than
  // this closes the stream.
  static constexpr Integer MAX_BYTES = 16 * 1024 * 1024;

  explicit PushFrameCollector(PushConnectionsManager* manager) : mManager(manager), mCurrent(0), mHasCurrent(false) {}

  // One frame read from the stream and its bytes appended to frames; each value is read (and
  // dropped) by the type of its connection, open or closed, to find the frame's end. FRAME for a
  // whole frame, END when the stream ended between frames, CLOSE for a frame that a reader could
  // not get past: what was read of it is appended all the same, so that delivering the bytes
  // delivers the values before the break, as reading the stream directly would.
  PushStreamReader::Result collectFrame(StreamProvider* stream, String& frames);

 private:
  PushConnectionsManager* mManager;
  Natural mCurrent;
  bool mHasCurrent;
};
