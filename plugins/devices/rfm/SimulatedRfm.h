// The simulated reflective-memory driver "RFM/Driver" (plug-in "RFM", libRFM.so), for hosts
// without a card: the board memory is a POSIX shared memory segment named after the board's PCI
// index, "/VORN_RFM_<pciIndex>" ("/VORN_RFM_<ring>_<pciIndex>" when VORN_RFM_RING names a
// ring), so that processes of one host that open the same index see each other's writes, as the
// nodes of a reflective-memory ring do. The segment is made on first use, kMemorySize bytes of
// zeros, and is left for the next run, as a card keeps its memory.
//
// The one board holds the items of every block ("rdatas", "wdatas"), the PCI index and the
// Dolphin switch the blocks wrote ("pciIndex", "dolphinSwitch"), and a local image of the memory
// that every item is bound to:
//   openBoard  makes the board on the first call (later calls return the same board)
//   open       maps the segment and binds every item to the image; refuses (-1, logged) when an
//              item's offset plus width passes the memory, binding none then
//   read       copies the read items' bytes from the segment into the image
//   write      copies the write items' bytes from the image into the segment
//   close      unmaps the segment and lets go of the items
// Neighbouring items are copied as one range; bytes that no item covers are never copied.
//
// For tests the driver keeps its last kCallLogSize calls, read through its reflected fields
// "calls" (their names separated by blanks, openBoard with its record, "openBoard(1,3,0)") and
// "callCount". Keeping a call is one store: the per-step path allocates nothing.
//
// Every call runs on the model's thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "blocks/rfm/RfmData.h"
#include "infrastructure/services/Driver.h"

namespace RFM {

class SimulatedBoard : public Vorn::Board {
 public:
  typedef List<Link<Functor>> Items;

  static constexpr U32 kMemorySize = 1u << 20;

  SimulatedBoard();
  SimulatedBoard(const SimulatedBoard&) = delete;
  SimulatedBoard& operator=(const SimulatedBoard&) = delete;

  const Descriptor* getDescriptor() const override;
  ~SimulatedBoard() override;
  // Maps the segment and binds the items (open).
  Status initialize() override;
  // Unmaps the segment and lets go of the items (close).
  void uninitialize() override;
  // The mapped segment is the size of the memory.
  Status selfTest() override;
  Status read() override;
  Status write() override;
  Status update() override;

  // The segment's name for the board's PCI index; false for a ring name that is not made of
  // letters, digits, '-' and '_'.
  bool segmentName(std::string& name) const;

  // "RFM::SimulatedBoard" (superclass "Vorn::Board"): "rdatas", "wdatas", "pciIndex",
  // "dolphinSwitch", "cardType" (the last record's).
  static const Descriptor* getClassDescriptor();

  // ---- reflected fields ----

  Items rdatas;
  Items wdatas;
  U8 pciIndex;
  U8 dolphinSwitch;
  U8 cardType;

 private:
  struct Span {
    U32 offset;
    U32 size;
  };
  // The items' byte ranges, sorted, with touching and overlapping ranges joined; false (logged)
  // when an item passes the memory.
  static bool collectSpans(const Items& items, std::vector<Span>& spans);
  void unmap();

  std::unique_ptr<unsigned char[]> mImage;  // kMemorySize bytes, from the first open to the end
  unsigned char* mSegment;                  // mapped, or null
  std::vector<Span> mReadSpans;
  std::vector<Span> mWriteSpans;
};

class SimulatedDriver : public Vorn::Driver {
 public:
  static constexpr U32 kCallLogSize = 4096;

  SimulatedDriver();
  SimulatedDriver(const SimulatedDriver&) = delete;
  SimulatedDriver& operator=(const SimulatedDriver&) = delete;

  const Descriptor* getDescriptor() const override;
  ~SimulatedDriver() override;

  Status open() override;
  // record: a BoardOpenRecord; null gives null.
  Vorn::Board* openBoard(void* record) override;
  Status read() override;
  Status write() override;
  Status update() override;
  Status close() override;
  const Boards* getBoards() const override { return &mBoards; }
  Boards* getBoards() override { return &mBoards; }

  // "RFM::SimulatedDriver" (superclass "Vorn::Driver"): "board", "calls" and "callCount" (both
  // read-only).
  static const Descriptor* getClassDescriptor();

  // ---- reflected fields ----

  Link<Vorn::Board> board;
  String calls;   // computed when read
  U64 callCount;  // every call since the driver was made

 private:
  enum Call : U8 { OPEN_BOARD, OPEN, READ, WRITE, UPDATE, CLOSE };
  // The call's code in the low byte, openBoard's record in the three above.
  void note(Call call, U32 record = 0) { mCalls[callCount++ % kCallLogSize] = static_cast<U32>(call) | record << 8; }
  Status getCalls(String& text);
  Status refuseText(const String& text);
  Status refuseCount(const U64& count);

  std::unique_ptr<SimulatedBoard> mBoard;
  Boards mBoards;
  std::unique_ptr<U32[]> mCalls;
};

}  // namespace RFM
