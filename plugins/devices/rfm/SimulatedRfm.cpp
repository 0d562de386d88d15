/*
 * Stands in for a reflective-memory card with a POSIX shared memory segment and exports the driver
 * as a plug-in service. The driver records a call in its log and forwards it to its one board,
 * which openBoard must have made before open can succeed. Open turns the item lists into byte
 * ranges, maps the segment and binds the items to a private image; after that, read and write only
 * copy those ranges. The mapped pointer doubles as the open flag: while it is null, read, write,
 * update and selfTest fail. Close drops mapping, ranges and items but keeps the board and its
 * image.
 */
#include "plugins/devices/rfm/SimulatedRfm.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/collections/LinkDescriptor.h"
#include "framework/collections/ListDescriptor.h"
#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/services/Plugin.h"
#include "infrastructure/services/PluginInterface.h"
#include "platform/base/PlatformLog.h"

namespace RFM {

namespace {

using VornPlatform::logFormatted;

// The ranges are spelt out, so the answer does not depend on the locale. A '/' is refused because
// a portable shm_open name has only the leading one. An empty text is refused too, so a variable
// that is set but empty makes open fail instead of counting as unset.
bool isRingName(const char* text) {
  if (*text == '\0') return false;
  for (const char* c = text; *c != '\0'; ++c) {
    const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                       *c == '-' || *c == '_';
    if (!plain) return false;
  }
  return true;
}

// The segment of name, made when absent, mapped; null (logged) when it cannot be had.
unsigned char* mapSegment(const std::string& name, U32 size) {
  const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
  if (fd < 0) {
    logFormatted(logError, "RFM driver: cannot open the memory segment %s (%s)", name.c_str(), std::strerror(errno));
    return nullptr;
  }
  struct stat status {};
  bool sized = fstat(fd, &status) == 0;
  // A segment just made is empty; two processes that make it at once give it the same size.
  if (sized && status.st_size == 0) sized = ftruncate(fd, size) == 0 && fstat(fd, &status) == 0;
  // A segment of another size is refused, not resized: touching pages past the end of a shorter
  // one would raise SIGBUS. The size was read again after ftruncate, so this one test covers new
  // and existing segments.
  if (!sized || status.st_size != static_cast<off_t>(size)) {
    logFormatted(logError, "RFM driver: the memory segment %s holds %lld bytes, not %u", name.c_str(),
                 sized ? static_cast<long long>(status.st_size) : -1LL, size);
    ::close(fd);
    return nullptr;
  }
  // MAP_SHARED is what lets other processes see the stores. The mapping outlives the descriptor,
  // which is therefore closed at once, whether or not mmap succeeded.
  void* const mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED) {
    logFormatted(logError, "RFM driver: cannot map the memory segment %s (%s)", name.c_str(), std::strerror(errno));
    return nullptr;
  }
  return static_cast<unsigned char*>(mapped);
}

// Indexed by the low byte of a log entry, so the order must stay that of SimulatedDriver::Call.
const char* const kCallNames[] = {"openBoard", "open", "read", "write", "update", "close"};

}  // namespace

// ---- the board ----

SimulatedBoard::SimulatedBoard() : pciIndex(0), dolphinSwitch(0), cardType(0), mSegment(nullptr) {}

SimulatedBoard::~SimulatedBoard() { unmap(); }

const Descriptor* SimulatedBoard::getDescriptor() const { return getClassDescriptor(); }

// The environment is read again at each open. With the ring "lab" and pciIndex 3 the name is
// "/VORN_RFM_lab_3"; to_string sees the U8 promoted to int, so it prints a number and not a
// character.
bool SimulatedBoard::segmentName(std::string& name) const {
  name = "/VORN_RFM_";
  if (const char* ring = std::getenv("VORN_RFM_RING")) {
    if (!isRingName(ring)) return false;
    name.append(ring).append("_");
  }
  name.append(std::to_string(pciIndex));
  return true;
}

bool SimulatedBoard::collectSpans(const Items& items, std::vector<Span>& spans) {
  spans.clear();
  for (Integer i = 0; i < items.getCount(); ++i) {
    const Functor* item = items[i].get();
    if (item == nullptr || item->get_type_size() == 0) continue;
    // Summed in 64 bits, so an offset near the top of U32 cannot wrap round and pass the check. As
    // each range kept ends within kMemorySize, the 32-bit sums further down cannot overflow.
    const U64 end = static_cast<U64>(item->get_offset()) + item->get_type_size();
    if (end > kMemorySize) {
      logFormatted(logError, "RFM driver: an item of %u bytes at offset %u passes the board memory of %u bytes",
                   item->get_type_size(), item->get_offset(), kMemorySize);
      return false;
    }
    spans.push_back(Span{item->get_offset(), item->get_type_size()});
  }
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.offset < b.offset; });
  // Joins in place, which needs the sorted order: a range can then only touch the last one kept.
  // For {0,8}, {8,4}, {20,4} (offset, size) the second starts at the end of the first and makes it
  // {0,12}; the third starts past 12 and stays apart, so two ranges are left.
  size_t kept = 0;
  for (size_t i = 0; i < spans.size(); ++i) {
    if (kept > 0 && spans[i].offset <= spans[kept - 1].offset + spans[kept - 1].size) {
      // The larger end counts, because a range may lie wholly inside the one before: {0,16} and
      // {4,4} stay {0,16}.
      const U32 end = std::max(spans[kept - 1].offset + spans[kept - 1].size, spans[i].offset + spans[i].size);
      spans[kept - 1].size = end - spans[kept - 1].offset;
    } else {
      spans[kept++] = spans[i];
    }
  }
  spans.resize(kept);
  return true;
}

Status SimulatedBoard::initialize() {
  // Opening an open board starts afresh and does not leak the old mapping. A failure further down
  // leaves mSegment null, so the board counts as closed even when ranges were already collected.
  unmap();
  if (!collectSpans(rdatas, mReadSpans) || !collectSpans(wdatas, mWriteSpans)) return STATUS_FAILURE;
  std::string name;
  if (!segmentName(name)) {
    logError("RFM driver: VORN_RFM_RING may hold only letters, digits, '-' and '_'");
    return STATUS_FAILURE;
  }
  mSegment = mapSegment(name, kMemorySize);
  if (mSegment == nullptr) return STATUS_FAILURE;
  // Allocated and zeroed once, then kept over close and reopen, so the address handed to the items
  // does not change and the image still holds its earlier bytes.
  if (!mImage) mImage.reset(new unsigned char[kMemorySize]());
  for (Items* items : {&rdatas, &wdatas}) {
    for (Integer i = 0; i < items->getCount(); ++i) {
      // Each item is given the start of the image, not its own place in it; the offset is not
      // added here.
      if (Functor* item = (*items)[i].edit()) item->set_addr(mImage.get());
    }
  }
  logFormatted(logInfo, "RFM driver: %d read and %d write items on %s", rdatas.getCount(), wdatas.getCount(),
               name.c_str());
  return STATUS_SUCCESS;
}

void SimulatedBoard::unmap() {
  if (mSegment != nullptr) munmap(mSegment, kMemorySize);
  mSegment = nullptr;
  mReadSpans.clear();
  mWriteSpans.clear();
}

// The item lists go too, so a later open copies nothing unless items have been added again.
void SimulatedBoard::uninitialize() {
  unmap();
  rdatas = Items();
  wdatas = Items();
}

Status SimulatedBoard::selfTest() { return mSegment != nullptr ? STATUS_SUCCESS : STATUS_FAILURE; }

Status SimulatedBoard::read() {
  if (mSegment == nullptr) return STATUS_FAILURE;
  // The ranges were fixed by initialize: an item added to rdatas since then is not copied until
  // the next open.
  for (const Span& span : mReadSpans) std::memcpy(mImage.get() + span.offset, mSegment + span.offset, span.size);
  return STATUS_SUCCESS;
}

Status SimulatedBoard::write() {
  if (mSegment == nullptr) return STATUS_FAILURE;
  for (const Span& span : mWriteSpans) std::memcpy(mSegment + span.offset, mImage.get() + span.offset, span.size);
  return STATUS_SUCCESS;
}

// Reflective memory has nothing to update: what is written is on the ring.
Status SimulatedBoard::update() { return mSegment != nullptr ? STATUS_SUCCESS : STATUS_FAILURE; }

const Descriptor* SimulatedBoard::getClassDescriptor() {
  return ClassDescriptor<SimulatedBoard>::get("RFM::SimulatedBoard", &Vorn::Board::getClassDescriptor,
                                              [](Descriptor& d) {
                                                d.addField("rdatas", VORN_FIELD_PLACE(SimulatedBoard, rdatas))->transient = 1;
                                                d.addField("wdatas", VORN_FIELD_PLACE(SimulatedBoard, wdatas))->transient = 1;
                                                d.addField("pciIndex", VORN_FIELD_PLACE(SimulatedBoard, pciIndex));
                                                d.addField("dolphinSwitch", VORN_FIELD_PLACE(SimulatedBoard, dolphinSwitch));
                                                d.addField("cardType", VORN_FIELD_PLACE(SimulatedBoard, cardType));
                                              });
}

// ---- the driver ----

SimulatedDriver::SimulatedDriver() : callCount(0), mCalls(new U32[kCallLogSize]()) {}

// The board goes before the links to it, which it empties.
SimulatedDriver::~SimulatedDriver() { mBoard.reset(); }

const Descriptor* SimulatedDriver::getDescriptor() const { return getClassDescriptor(); }

Vorn::Board* SimulatedDriver::openBoard(void* record) {
  BoardOpenRecord bytes{};
  // Copied out with memcpy because a void pointer promises no alignment. A null record is still
  // logged, as zeros, before it is refused.
  if (record != nullptr) std::memcpy(&bytes, record, sizeof bytes);
  // note shifts this up by another 8 bits to make room for the call's code. Card type 1, PCI index
  // 3 and switch 0 give the record 0x301 and the entry 0x30100, which getCalls unpacks as
  // "openBoard(1,3,0)".
  note(OPEN_BOARD, static_cast<U32>(bytes.cardType) | static_cast<U32>(bytes.pciIndex) << 8 |
                       static_cast<U32>(bytes.dolphinSwitch) << 16);
  if (record == nullptr) return nullptr;
  if (!mBoard) {
    mBoard.reset(new SimulatedBoard());
    board = mBoard.get();
    mBoards.pushBackItem(Link<Vorn::Board>(mBoard.get()));
  }
  // Taken from the record at each call, also for a board that exists already. The record's PCI
  // index and switch go to the log alone.
  mBoard->cardType = bytes.cardType;
  return mBoard.get();
}

Status SimulatedDriver::open() {
  note(OPEN);
  if (!mBoard) {
    logError("RFM driver: open without a board (openBoard was not called)");
    return STATUS_FAILURE;
  }
  return mBoard->initialize();
}

Status SimulatedDriver::read() {
  note(READ);
  return mBoard ? mBoard->read() : STATUS_FAILURE;
}

Status SimulatedDriver::write() {
  note(WRITE);
  return mBoard ? mBoard->write() : STATUS_FAILURE;
}

Status SimulatedDriver::update() {
  note(UPDATE);
  return mBoard ? mBoard->update() : STATUS_FAILURE;
}

Status SimulatedDriver::close() {
  note(CLOSE);
  // The board object stays, so pointers returned by openBoard remain valid and open may follow
  // without another openBoard.
  if (mBoard) mBoard->uninitialize();
  return STATUS_SUCCESS;
}

Status SimulatedDriver::getCalls(String& text) {
  text.clear();
  // The log is a ring, and only its last kCallLogSize entries still exist. After 5000 calls the
  // text starts at call 904 (counted from 0) and runs to 4999, whose slot is 4999 % 4096 = 903,
  // just before the oldest.
  const U64 first = callCount > kCallLogSize ? callCount - kCallLogSize : 0;
  for (U64 i = first; i < callCount; ++i) {
    const U32 entry = mCalls[i % kCallLogSize];
    if (!text.isEmpty()) text.append(' ');
    text.append(kCallNames[entry & 0xFF]);
    if ((entry & 0xFF) == OPEN_BOARD) {
      text.append(String::format("(%0,%1,%2)", static_cast<int>(entry >> 8 & 0xFF), static_cast<int>(entry >> 16 & 0xFF),
                                 static_cast<int>(entry >> 24 & 0xFF)));
    }
  }
  return STATUS_SUCCESS;
}

Status SimulatedDriver::refuseText(const String&) { return STATUS_FAILURE; }

Status SimulatedDriver::refuseCount(const U64&) { return STATUS_FAILURE; }

const Descriptor* SimulatedDriver::getClassDescriptor() {
  return ClassDescriptor<SimulatedDriver>::get(
      "RFM::SimulatedDriver", &Vorn::Driver::getClassDescriptor, [](Descriptor& d) {
        d.addField("board", VORN_FIELD_PLACE(SimulatedDriver, board))->transient = 1;
        Field* const log = d.addField("calls", VORN_FIELD_PLACE(SimulatedDriver, calls));
        log->setCustomGetter(&SimulatedDriver::getCalls);
        log->setCustomSetter(&SimulatedDriver::refuseText);
        log->transient = 1;
        Field* const count = d.addField("callCount", VORN_FIELD_PLACE(SimulatedDriver, callCount));
        count->setCustomSetter(&SimulatedDriver::refuseCount);
        count->transient = 1;
      });
}

}  // namespace RFM

// The plug-in's exports: one service, made on request.
extern "C" {

ApiStatus initialize(Plugin*) {
  RFM::SimulatedBoard::getClassDescriptor();
  RFM::SimulatedDriver::getClassDescriptor();
  return ApiStatus(STATUS_SUCCESS);
}

ApiStatus getServicesInfos(Plugin* plugin) {
  plugin->setVersion("1.0");
  ServiceInfo info{String("Driver")};
  info.category = "Drivers";
  info.description = "simulated reflective memory: one POSIX shared memory segment per PCI index";
  plugin->registerService(info);
  return ApiStatus(STATUS_SUCCESS);
}

// An unknown name sets *service to null and fails. No pointer to the new driver is kept here, so
// its lifetime is up to the caller.
ApiStatus createInstance(const String& name, Service** service) {
  *service = name == "Driver" ? new RFM::SimulatedDriver() : nullptr;
  return ApiStatus(*service != nullptr ? STATUS_SUCCESS : STATUS_FAILURE);
}

}  // extern "C"
