// The receiving side of push connections: the manager under a root, its reflected open and the
// connections' close, the sweep of closed connections, and push streams read from memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/objects/Objects.h"
#include "framework/pointers/ObjectPtr.h"
#include "framework/pointers/PushConnectionsManager.h"
#include "framework/pointers/PushStream.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/TypedMethod.h"
#include "platform/base/BinaryStream.h"
#include "tests/support/test_support.h"

namespace {

// The tests open connections on the fields of a target object, feed hand-built frames of bytes to
// the readers and check which values arrive. A test calls open() first, since a frame's header
// carries the id that the open gives; Frames then writes headers and values into a memory stream
// and hands it to a PushStreamReader, directly or by way of a PushFrameCollector. The reader works
// against the fixture's manager, and values land in the fixture's Probe. A result of END means the
// stream was read to its end, CLOSE that its place was lost or a frame could not be accepted.
typedef PushConnectionsManager Manager;

// A target with a plain F64, an I32 behind a setter that refuses negative values, and a String.
class Probe : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Probe>::get("PushTest::Probe", &Object::getClassDescriptor, [](Descriptor& d) {
      d.addField("level", VORN_FIELD_PLACE(Probe, level));
      d.addField("label", VORN_FIELD_PLACE(Probe, label));
      // addField can answer null, so the setter is attached only to a field that was made. The
      // fields without a setter are written directly, and the tests rely on having both kinds.
      if (Field* field = d.addField("limit", VORN_FIELD_PLACE(Probe, limit))) {
        field->setCustomSetter<I32, Probe>(&Probe::setLimit);
      }
    });
  }
  Status setLimit(const I32& value) {
    // The value is recorded before the check, so refused values show up too: after 7, 8 and -4,
    // seen holds all three while limit stays 8.
    seen.push_back(value);
    if (value < 0) return STATUS_FAILURE;
    limit = value;
    return STATUS_SUCCESS;
  }

  F64 level = 0;
  I32 limit = 0;
  String label;
  std::vector<I32> seen;
};

const Descriptor* f64() { return DescriptorHelper<F64>::getDescriptor(); }
const Descriptor* i32() { return DescriptorHelper<I32>::getDescriptor(); }

// A frame written as a peer writes it.
class Frames {
 public:
  // A header is two Naturals of four bytes, id first and then count. The count is not tied to the
  // values written after it, so a test can announce more values than it supplies.
  Frames& header(Natural id, Natural count) {
    EXPECT_EQ(writer.writeItem(id), STATUS_SUCCESS);
    EXPECT_EQ(writer.writeItem(count), STATUS_SUCCESS);
    return *this;
  }
  // T fixes the width in the stream, so the argument must have the type of the connection's field:
  // value(1.0) writes eight bytes, value(I32(7)) writes four. A bare 7 for an F64 field would put
  // every later byte out of place.
  template <class T>
  Frames& value(T v) {
    EXPECT_EQ(writer.writeItem(v), STATUS_SUCCESS);
    return *this;
  }
  // Writes through the type's own binary form, which is needed for values of variable length such
  // as String.
  Frames& binary(const Descriptor* type, const void* value) {
    EXPECT_EQ(type->binarize(Instance(value, type), &writer), STATUS_SUCCESS);
    return *this;
  }
  // Goes around the writer, so that a value or a header can be left incomplete.
  Frames& raw(const void* bytes, int size) {
    stream.write(bytes, size);
    return *this;
  }
  // Each call makes a new PushStreamReader, which knows no previous connection. A test that needs
  // PREVIOUS_CONNECTION to carry over from one read to the next must keep its own reader.
  PushStreamReader::Result readAll(Manager* manager) {
    Reader reader(&stream);
    PushStreamReader frames(manager);
    return frames.readFrames(reader);
  }
  // As a transport that collects whole frames before it delivers them: what the collector said
  // of the stream's end, then what the delivery from memory said.
  std::pair<PushStreamReader::Result, PushStreamReader::Result> collectThenDeliver(Manager* manager) {
    PushFrameCollector collector(manager);
    // One buffer serves all calls of collectFrame, which add to it, so at the end it holds the
    // frames one after another.
    String bytes;
    PushStreamReader::Result collected;
    // Goes on while whole frames come and stops at the first other result, which is kept as the
    // first half of the returned pair.
    while ((collected = collector.collectFrame(&stream, bytes)) == PushStreamReader::Result::FRAME) {
    }
    collectedBytes = bytes.getCount();
    // Delivery sees just the collected bytes and not the source stream, so whatever the collector
    // left out cannot reach a field.
    MemoryStream memory(bytes.get(), bytes.getCount());
    Reader reader(&memory);
    PushStreamReader frames(manager);
    return {collected, frames.readFrames(reader)};
  }
  Integer collectedBytes = 0;

  MemoryStream stream;
  // The writer is tied to this object's own stream, so a Frames is best built in place and passed
  // by reference rather than copied.
  Writer writer{&stream};
};

class PushTest : public ::testing::Test {
 protected:
  // The names given here make up the paths used by the tests: the child "probe" of "root" is
  // opened as "root/probe".
  PushTest() : root(String("root")) {
    manager = Manager::create(&root);
    probe = root.createChildObject<Probe>(Name("probe"));
  }
  ~PushTest() override {
    // The tree owns them: connections first (children of the manager), then the rest.
    while (manager->mConnections.getCount() > 0) {
      // The plain pointer is taken before the entry is removed, as the entry can't be asked
      // afterwards. It is null when the connection's object is already gone, and then there is
      // nothing to delete.
      Manager::Connection* connection = manager->mConnections.getValueAt(0).get();
      manager->mConnections.removeItemAt(0);
      if (connection != nullptr) root.deleteObject(connection);
    }
    root.deleteObject(manager);
    root.deleteObject(probe);
  }

  // openConnection through the reflected method, as a peer calls it.
  Status open(const char* target, const char* field, const Descriptor* type, ObjectPtr& pointer, Natural& id) {
    const ObjectRef reference = manager->getAsReference();
    return reference.call(String("openConnection"), Name(target), String(field), Link<Descriptor>(type), &pointer,
                          &id);
  }
  // Answers null for an empty pointer, for an object that is not local and for one that is not a
  // Connection. Tests that use the result unchecked depend on an open that has just succeeded.
  Manager::Connection* connectionOf(const ObjectPtr& pointer) {
    const Object* object = pointer ? pointer.ptrInterface->getLocalReference() : nullptr;
    return object != nullptr ? const_cast<Manager::Connection*>(object->getAs<Manager::Connection>()) : nullptr;
  }

  Objects root;
  Manager* manager;
  Probe* probe;
};

TEST_F(PushTest, TheManagerIsARegisteredChildOfTheRoot) {
  EXPECT_EQ(manager->getParent(), &root);
  EXPECT_EQ(root.getObject(Name("root/push_connections_manager")), manager);
  EXPECT_EQ(manager->getDescriptor()->getClassName(), String("PushConnectionsManager"));
  EXPECT_EQ(Manager::create(nullptr), nullptr);
  // Calling initialize on a manager that create has already returned must still succeed.
  EXPECT_EQ(manager->initialize(), STATUS_SUCCESS);
}

TEST_F(PushTest, TwoOpensGiveSuccessiveIdsAndTemporaryNames) {
  ObjectPtr first, second;
  Natural firstId = 0, secondId = 0;
  ASSERT_EQ(open("root/probe", "level", f64(), first, firstId), STATUS_SUCCESS);
  ASSERT_EQ(open("root/probe", "limit", i32(), second, secondId), STATUS_SUCCESS);
  // Ids count from 1. The id 0 belongs to no connection, and a frame that carries it closes the
  // stream.
  EXPECT_EQ(firstId, 1u);
  EXPECT_EQ(secondId, 2u);
  Manager::Connection* a = connectionOf(first);
  Manager::Connection* b = connectionOf(second);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a->getAs<Manager::ConnectionDirect>(), nullptr);  // no setter
  EXPECT_NE(b->getAs<Manager::ConnectionSet>(), nullptr);     // through the setter
  EXPECT_EQ(a->getParent(), manager);

  // "_<n>_" then "_<n+1>_" below the manager, each found in the root by its name.
  const String prefix("root/push_connections_manager/_");
  const String nameA = a->getName().toString(), nameB = b->getName().toString();
  ASSERT_TRUE(nameA.beginsWith(prefix) && nameA.endsWith("_")) << nameA.get();
  ASSERT_TRUE(nameB.beginsWith(prefix) && nameB.endsWith("_")) << nameB.get();
  // Cuts out the digits between the prefix and the closing underscore. For
  // "root/push_connections_manager/_7_" the prefix has 31 characters and the text 33, so one
  // character is taken from position 31: "7".
  const auto number = [&](const String& text) {
    return std::stoul(text.getSubString(prefix.getCount(), text.getCount() - prefix.getCount() - 1).get());
  };
  // The two names are compared with each other and not with fixed numbers, so the test doesn't
  // depend on where the naming starts.
  EXPECT_EQ(number(nameB), number(nameA) + 1);
  EXPECT_EQ(root.getObject(a->getName()), a);
  EXPECT_EQ(manager->getConnections().getCount(), 2);
}

TEST_F(PushTest, ARefusedOpenAnswersZeroWithAnEmptyPointerAndLeavesTheId) {
  struct Case {
    const char* target;
    const char* field;
    const Descriptor* type;
  };
  const Case cases[] = {
      {"root/probe", "level", i32()},       // a field of another type
      {"root/probe", "missing", f64()},     // no such field
      {"root/nothing", "level", f64()},     // no such object
      {"root/probe", "level", nullptr},     // no type
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // The pointer starts out on a real object, so that an empty pointer afterwards proves the
    // refused open cleared it. The id starts at 77 for the opposite reason, to show that it was
    // not written.
    ObjectPtr pointer(probe);
    Natural id = 77;
    EXPECT_EQ(open(c.target, c.field, c.type, pointer, id), STATUS_SUCCESS);
    EXPECT_FALSE(pointer.ptrInterface);
    EXPECT_EQ(id, 77u);
  }
  EXPECT_EQ(manager->getConnections().getCount(), 0);
}

TEST_F(PushTest, TheReflectedMethodsRefuseOtherOwnersAndBadArgumentLists) {
  ObjectPtr pointer;
  Natural id = 5;
  // "openConnection" on an object that is not a manager: -1, nothing made.
  const ObjectRef other = probe->getAsReference();
  EXPECT_EQ(other.call(String("openConnection"), Name("root/probe"), String("level"), Link<Descriptor>(f64()),
                       &pointer, &id),
            STATUS_FAILURE);
  const ObjectRef reference = manager->getAsReference();
  // Short, and of the wrong kind (a value where an output is declared).
  EXPECT_EQ(reference.call(String("openConnection"), Name("root/probe"), String("level")), STATUS_FAILURE);
  EXPECT_EQ(reference.call(String("openConnection"), Name("root/probe"), String("level"), Link<Descriptor>(f64()),
                           pointer, id),
            STATUS_FAILURE);
  // Neither the wrong owner nor the bad argument lists may write to the output: the id keeps its
  // starting value of 5.
  EXPECT_EQ(id, 5u);
  EXPECT_EQ(manager->getConnections().getCount(), 0);

  // "close" reaches Connection::close from a derived class; on another object it answers -1.
  ASSERT_EQ(open("root/probe", "level", f64(), pointer, id), STATUS_SUCCESS);
  Manager::Connection* connection = connectionOf(pointer);
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(other.call(String("close")), STATUS_FAILURE);
  EXPECT_TRUE(connection->isOpened());
  // The pointer was declared for any object, yet the call finds close because the method is looked
  // up by the descriptor of the object it refers to.
  EXPECT_EQ((*pointer).call(String("close")), STATUS_SUCCESS);
  EXPECT_FALSE(connection->isOpened());
}

TEST_F(PushTest, DescriptorsAreMadeOnceUnderTheirQualifiedNames) {
  EXPECT_EQ(Manager::Connection::getClassDescriptor(), Manager::Connection::getClassDescriptor());
  EXPECT_EQ(Manager::Connection::getClassDescriptor()->getClassName(), String("PushConnectionsManager::Connection"));
  EXPECT_EQ(Manager::ConnectionDirect::getClassDescriptor()->getSuperclass(), Manager::Connection::getClassDescriptor());
  EXPECT_EQ(Manager::ConnectionSet::getClassDescriptor()->getSuperclass(), Manager::Connection::getClassDescriptor());
  EXPECT_NE(Manager::getClassDescriptor()->getMethod(String("openConnection")), nullptr);
  // ConnectionSet finds close through its superclass, which is what lets a peer close a connection
  // without knowing its derived class.
  EXPECT_NE(Manager::ConnectionSet::getClassDescriptor()->getMethod(String("close")), nullptr);
}

TEST_F(PushTest, AfterCloseTheConnectionStaysUntilTheNextOpenSweepsIt) {
  ObjectPtr pointer;
  Natural id = 0;
  ASSERT_EQ(open("root/probe", "level", f64(), pointer, id), STATUS_SUCCESS);
  Manager::Connection* connection = connectionOf(pointer);
  // The name is kept now because the next open deletes the connection; after that the plain
  // pointer may no longer be used, not even to ask for the name.
  const Name name = connection->getName();
  EXPECT_EQ(connection->close(), STATUS_SUCCESS);
  EXPECT_EQ(root.getObject(name), connection);  // still there, found by name

  Frames frames;
  frames.header(id, 1).value(1.5);
  // A frame for a closed connection is read and thrown away, and the stream goes on to END. The
  // level below must therefore still be 0.
  EXPECT_EQ(frames.readAll(manager), PushStreamReader::Result::END);  // dropped
  EXPECT_EQ(probe->level, 0.0);

  ObjectPtr next;
  Natural nextId = 0;
  ASSERT_EQ(open("root/probe", "level", f64(), next, nextId), STATUS_SUCCESS);
  EXPECT_EQ(root.getObject(name), nullptr);  // deleted
  EXPECT_FALSE(pointer);                     // the old pointer saw it go
  // The collection is keyed by id, and -1 means that the id is absent. The sweep has to remove the
  // entry as well as the object, which leaves the new connection alone in it.
  EXPECT_EQ(manager->getConnections().findIndexOf(id), -1);
  EXPECT_EQ(manager->getConnections().getCount(), 1);
}

TEST_F(PushTest, FramesDeliverEachValueToItsOwnField) {
  ObjectPtr levelPointer, limitPointer;
  Natural level = 0, limit = 0;
  ASSERT_EQ(open("root/probe", "level", f64(), levelPointer, level), STATUS_SUCCESS);
  ASSERT_EQ(open("root/probe", "limit", i32(), limitPointer, limit), STATUS_SUCCESS);

  Frames frames;
  frames.header(level, 0);                                            // accepted, does nothing
  frames.header(level, 3).value(1.0).value(2.0).value(3.25);          // the last stays
  frames.header(limit, 2).value(I32(7)).value(I32(8));                // the setter once each
  // A failing setter spoils one value, not the stream: the four bytes were read in full, so the
  // next header is still found where it should be. The level frames after it prove this.
  frames.header(Manager::PREVIOUS_CONNECTION, 1).value(I32(-4));      // refused by the setter: goes on
  frames.header(level, 1).value(4.5);
  frames.header(Manager::PREVIOUS_CONNECTION, 1).value(5.5);          // the previous one: level
  EXPECT_EQ(frames.readAll(manager), PushStreamReader::Result::END);
  EXPECT_EQ(probe->level, 5.5);
  // The setter saw 7, 8 and then -4, which it refused, so the last accepted value stays.
  EXPECT_EQ(probe->limit, 8);
  EXPECT_EQ(probe->seen, (std::vector<I32>{7, 8, -4}));
}

// Frames collected whole from the stream, then delivered from memory, land as the stream's own
// reading delivers them; a stream broken in a frame delivers what came before the break.
TEST_F(PushTest, CollectedFramesDeliverAsTheStreamDoes) {
  ObjectPtr levelPointer, limitPointer, labelPointer;
  Natural level = 0, limit = 0, label = 0;
  ASSERT_EQ(open("root/probe", "level", f64(), levelPointer, level), STATUS_SUCCESS);
  ASSERT_EQ(open("root/probe", "limit", i32(), limitPointer, limit), STATUS_SUCCESS);
  ASSERT_EQ(open("root/probe", "label", DescriptorHelper<String>::getDescriptor(), labelPointer, label), STATUS_SUCCESS);
  const String text("a text value");
  Frames whole;
  whole.header(level, 3).value(1.0).value(2.0).value(3.25);
  whole.header(limit, 2).value(I32(7)).value(I32(8));
  whole.header(label, 1).binary(DescriptorHelper<String>::getDescriptor(), &text);
  // An empty frame that names the previous connection still takes its eight header bytes, and the
  // collector must carry them over like any other frame.
  whole.header(Manager::PREVIOUS_CONNECTION, 0);
  whole.header(level, 1).value(4.5);
  // The size is taken before collecting, as the collector then reads from this same stream.
  const Integer wholeBytes = static_cast<Integer>(whole.stream.getSize());
  EXPECT_EQ(whole.collectThenDeliver(manager),
            std::make_pair(PushStreamReader::Result::END, PushStreamReader::Result::END));
  EXPECT_EQ(whole.collectedBytes, wholeBytes) << "exactly the frames' bytes";
  EXPECT_EQ(probe->level, 4.5);
  EXPECT_EQ(probe->seen, (std::vector<I32>{7, 8}));
  EXPECT_EQ(probe->label, text);

  struct Case {
    const char* what;
    Frames frames;
    F64 level;  // what came before the break
    bool logged;
  };
  // The cases are built in place and later walked by reference, so each writer keeps writing to
  // the stream beside it.
  Case cases[3] = {{"a value cut short", {}, 99.0, false},
                   {"an unknown id", {}, 12.0, false},
                   {"a frame past the limit", {}, 97.0, true}};
  // The second frame promises two values and supplies one and a quarter. Values are delivered as
  // they are read, so 99 reaches the field before the break is met, and the expected level is 99
  // rather than 11.
  cases[0].frames.header(level, 1).value(11.0).header(level, 2).value(99.0).raw("\x01\x02", 2);
  // No connection has the id 999, so its type and the length of its value are unknown and the
  // stream can't be followed further. The level stays at 12.
  cases[1].frames.header(level, 1).value(12.0).header(999, 1).value(98.0);
  // One value more than fits: with a limit of 16777216 bytes and eight bytes to a value, 16777216
  // / 8 + 1 = 2097153 values take 16777224 bytes.
  cases[2].frames.header(level, 1).value(13.0).header(level, PushFrameCollector::MAX_BYTES / 8 + 1);
  for (Integer i = 0; i < PushFrameCollector::MAX_BYTES / 8 + 1; ++i) cases[2].frames.value(97.0);
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    VornTest::LogCapture log;
    // Both halves must say CLOSE. The collector passes on the bytes of the broken frame that it
    // has read, so the delivery from memory meets the break as well instead of ending cleanly.
    EXPECT_EQ(c.frames.collectThenDeliver(manager),
              std::make_pair(PushStreamReader::Result::CLOSE, PushStreamReader::Result::CLOSE));
    EXPECT_EQ(probe->level, c.level);
    EXPECT_LE(c.frames.collectedBytes, 12 + 8 + PushFrameCollector::MAX_BYTES);
    // The log is captured anew for each case. The message is expected for the frame past the limit
    // and must be absent for the other two breaks.
    EXPECT_EQ(log.contains("push stream: a frame of more than 16777216 bytes closes the stream"), c.logged);
  }
}

TEST_F(PushTest, BrokenFramesCloseTheStream) {
  ObjectPtr pointer, labelPointer;
  Natural id = 0, label = 0;
  ASSERT_EQ(open("root/probe", "level", f64(), pointer, id), STATUS_SUCCESS);
  ASSERT_EQ(open("root/probe", "label", DescriptorHelper<String>::getDescriptor(), labelPointer, label),
            STATUS_SUCCESS);
  // Used as the length in front of a string: it claims 1073741824 while not a single character
  // follows, so the reader has to notice that the stream ends first.
  const I32 hugeCount = 1 << 30;
  struct Case {
    const char* what;
    std::vector<Byte> bytes;
  };
  // Lays out the bytes by hand, id at 0, count at 4 and values from 8 on. With count 2 and eight
  // bytes of values, the stream ends where the second F64 should begin.
  const auto frame = [](Natural frameId, Natural count, std::vector<Byte> values) {
    std::vector<Byte> bytes(8 + values.size());
    std::memcpy(bytes.data(), &frameId, 4);
    std::memcpy(bytes.data() + 4, &count, 4);
    for (size_t i = 0; i < values.size(); ++i) bytes[8 + i] = values[i];
    return bytes;
  };
  std::vector<Byte> hugeString(4);
  std::memcpy(hugeString.data(), &hugeCount, 4);
  const Case cases[] = {
      {"previous as the first frame", frame(Manager::PREVIOUS_CONNECTION, 1, std::vector<Byte>(8, 0))},
      {"unknown id", frame(99, 1, std::vector<Byte>(8, 0))},
      {"id 0", frame(0, 0, {})},
      {"value cut short", frame(id, 1, {1, 2, 3})},
      {"fewer values than counted", frame(id, 2, std::vector<Byte>(8, 0))},
      {"header cut short", {1, 0, 0, 0, 1}},
      {"a string longer than the stream", frame(label, 1, hugeString)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Frames frames;
    frames.raw(c.bytes.data(), static_cast<int>(c.bytes.size()));
    // Every case has its own stream and its own reader, so a break in one can't cause the CLOSE of
    // the next, and "previous" in the first case really has nothing to refer to.
    EXPECT_EQ(frames.readAll(manager), PushStreamReader::Result::CLOSE);
  }
  EXPECT_TRUE(probe->label.isEmpty());
}

TEST_F(PushTest, AFrameForADeletedTargetClosesTheStream) {
  ObjectPtr direct, set;
  Natural directId = 0, setId = 0;
  ASSERT_EQ(open("root/probe", "level", f64(), direct, directId), STATUS_SUCCESS);
  ASSERT_EQ(open("root/probe", "limit", i32(), set, setId), STATUS_SUCCESS);
  root.deleteObject(probe);
  // The probe member must point to a living object again, or the fixture's destructor would delete
  // the old one a second time. The new name keeps the old path "root/probe" empty, so the
  // connections can't find a replacement there.
  probe = root.createChildObject<Probe>(Name("other"));  // the fixture deletes it
  for (Natural id : {directId, setId}) {
    // The ids get separate streams because the first CLOSE ends a reading; in a shared stream the
    // connection with the setter would never be reached.
    Frames frames;
    frames.header(id, 1).value(F64(1)).header(id, 1).value(F64(1));
    EXPECT_EQ(frames.readAll(manager), PushStreamReader::Result::CLOSE);
  }
}

TEST_F(PushTest, ASweptConnectionsLaterFramesAreDroppedAndTheStreamGoesOn) {
  ObjectPtr pointer;
  Natural id = 0;
  ASSERT_EQ(open("root/probe", "level", f64(), pointer, id), STATUS_SUCCESS);
  Frames first;
  first.header(id, 1).value(1.0);
  // The same reader is kept across the close and the sweep, so that it still remembers the first
  // connection as the previous one when that connection no longer exists.
  Reader reader(&first.stream);
  PushStreamReader frames(manager);
  ASSERT_EQ(frames.readFrame(reader), PushStreamReader::Result::FRAME);

  (void)connectionOf(pointer)->close();
  ObjectPtr next;
  Natural nextId = 0;
  ASSERT_EQ(open("root/probe", "level", f64(), next, nextId), STATUS_SUCCESS);  // sweeps the first
  // Written after the sweep, to the stream that is already partly read. The previous connection is
  // now the deleted one, so 2, and then 3 and 4 under its id, must be dropped before 5 arrives
  // through the new connection.
  first.header(Manager::PREVIOUS_CONNECTION, 1).value(2.0);
  first.header(id, 2).value(3.0).value(4.0);
  first.header(nextId, 1).value(5.0);
  EXPECT_EQ(frames.readFrames(reader), PushStreamReader::Result::END);
  EXPECT_EQ(probe->level, 5.0);
}

// "close" travels on the command connection, the frames on the stream: a connection's last frames
// can come after its close and after the sweep that deleted it. They are read by the type of the
// closed connection (fixed or variable length, one frame or several) and dropped.
TEST_F(PushTest, FramesOfClosedAndSweptConnectionsAreSteppedOverByTheirType) {
  const Descriptor* text = DescriptorHelper<String>::getDescriptor();
  ObjectPtr label, limit, level, sweeper;
  Natural labelId = 0, limitId = 0, levelId = 0, sweeperId = 0;
  ASSERT_EQ(open("root/probe", "label", text, label, labelId), STATUS_SUCCESS);
  ASSERT_EQ(open("root/probe", "limit", i32(), limit, limitId), STATUS_SUCCESS);
  ASSERT_EQ(open("root/probe", "level", f64(), level, levelId), STATUS_SUCCESS);
  (void)connectionOf(label)->close();
  // The open is wanted for its side effect: it sweeps label, which is closed, while limit is
  // closed after it and so stays unswept. The two dropped kinds are thereby both present.
  ASSERT_EQ(open("root/probe", "level", f64(), sweeper, sweeperId), STATUS_SUCCESS);  // label swept
  ASSERT_FALSE(label);
  (void)connectionOf(limit)->close();  // closed, not swept

  const String words("a text of some length");
  Frames frames;
  // Two strings of variable length in one frame: the reader can find the next header only by
  // reading each string's own length, for which it needs the type of the deleted connection.
  frames.header(labelId, 2).binary(text, &words).binary(text, &words);
  frames.header(levelId, 1).value(1.5);
  frames.header(limitId, 2).value(I32(5)).value(I32(6));
  // The previous connection here is limit, closed but still present, so this frame is dropped by
  // the type I32.
  frames.header(Manager::PREVIOUS_CONNECTION, 1).value(I32(7));
  frames.header(labelId, 0);
  frames.header(levelId, 1).value(2.5);
  EXPECT_EQ(frames.readAll(manager), PushStreamReader::Result::END);
  // Reaching 2.5 shows that every dropped frame was stepped over by exactly its own length; a byte
  // too many or too few would have garbled the headers after it.
  EXPECT_EQ(probe->level, 2.5);
  EXPECT_TRUE(probe->label.isEmpty());
  EXPECT_TRUE(probe->seen.empty());

  // Cut short, a dropped value loses the place in the stream as a delivered one does.
  Frames cut;
  // Two bytes of a four-byte I32.
  cut.header(limitId, 1).raw("\x01\x02", 2);
  EXPECT_EQ(cut.readAll(manager), PushStreamReader::Result::CLOSE);
}

TEST_F(PushTest, OnlyTheLastSweptConnectionsKeepTheirType) {
  ObjectPtr pointer;
  Natural first = 0, id = 0;
  ASSERT_EQ(open("root/probe", "level", f64(), pointer, first), STATUS_SUCCESS);
  // Runs once more than the manager remembers. If it remembered 3, the loop would run 4 times and
  // ids 1 to 5 would be opened; 1 to 4 are swept and 2 to 4 keep their type.
  for (Integer i = 0; i <= Manager::SWEPT_REMEMBERED; ++i) {
    (void)connectionOf(pointer)->close();
    ASSERT_EQ(open("root/probe", "level", f64(), pointer, id), STATUS_SUCCESS);
  }
  const Natural lastSwept = id - 1;
  // In the same example id is 5 at the end, so the oldest id still remembered is 5 - 3 = 2 and the
  // last one swept is 4. Both ends of the range are tested, and the first id lies just outside it.
  const Natural oldestKept = id - static_cast<Natural>(Manager::SWEPT_REMEMBERED);
  EXPECT_EQ(manager->getConnections().getCount(), 1);
  for (Natural kept : {lastSwept, oldestKept}) {
    Frames frames;
    frames.header(kept, 1).value(1.0);
    EXPECT_EQ(frames.readAll(manager), PushStreamReader::Result::END) << kept;
  }
  Frames forgotten;
  forgotten.header(first, 1).value(1.0);
  // Without a remembered type the length of the value is unknown, so the frame closes the stream
  // where the frames for the kept ids were dropped.
  EXPECT_EQ(forgotten.readAll(manager), PushStreamReader::Result::CLOSE);
  EXPECT_EQ(probe->level, 0.0);
}

TEST_F(PushTest, APinnedClosedConnectionWaitsForTheNextSweep) {
  ObjectPtr pointer;
  Natural id = 0;
  ASSERT_EQ(open("root/probe", "level", f64(), pointer, id), STATUS_SUCCESS);
  // The use pins the connection: while it is held, a sweep must pass the connection by even though
  // it is closed, because someone may be working with the object.
  Manager::Use use = manager->use(id);
  ASSERT_TRUE(use);
  (void)connectionOf(pointer)->close();
  EXPECT_FALSE(manager->use(id));  // closed: no new use
  ObjectPtr next;
  Natural nextId = 0;
  ASSERT_EQ(open("root/probe", "level", f64(), next, nextId), STATUS_SUCCESS);
  EXPECT_TRUE(pointer);  // still pinned: not deleted
  // The pin has to end before the next open, whose sweep then deletes the connection and empties
  // the pointer.
  use.release();
  ASSERT_EQ(open("root/probe", "level", f64(), next, nextId), STATUS_SUCCESS);
  EXPECT_FALSE(pointer);
}

}  // namespace
