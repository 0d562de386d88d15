/*
 * Builds and removes the surroundings of each reflective-memory test and gives it ways to look at
 * the driver from outside. SetUp chooses a ring name, exports it and only then creates the root,
 * in which the driver is looked up by name. The same ring name goes into the segment names in
 * segment() and TearDown, so that mapping, driver and removal meet on the same shared memory. Call
 * log and board are read through reflection, which needs a root that SetUp has created.
 */
#include "tests/blocks/rfm_fixture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/FieldInstance.h"

namespace RfmTest {

std::string settingsText(const std::string& boardType, int pciIndex, const std::string& dolphinSwitch,
                         const std::vector<Item>& items) {
  std::ostringstream text;
  text << "VORN-1.0 Object\nRFM::Settings {\nboardType=" << boardType << "\npciIndex=" << pciIndex
       << "\ndolphinSwitch=" << dolphinSwitch << "\ndatas {\n";
  // An item {"RFM::Data<U16>", 16, "r"} becomes a block with the lines offset=16 and mode=r.
  // Values are written as given, so a test can also produce text that the reader has to refuse.
  for (const Item& item : items) {
    // The empty item has no fields.
    if (item.type == "RFM::Functor") {
      text << item.type << " {\n}\n";
    } else {
      text << item.type << " {\noffset=" << item.offset << "\nmode=" << item.mode << "\n}\n";
    }
  }
  text << "}\n}\n";
  return text.str();
}

void RfmFixture::SetUp() {
  // A name of its own keeps this test's segments apart from those of other tests running at the
  // same time.
  mRing = VornTest::uniqueName("rfmtest");
  ::setenv("VORN_RFM_RING", mRing.c_str(), 1);
  mRoot = BaseGlobalRoot::initializeAs<TypedGlobalRoot<DriverRoot>>();
  ASSERT_TRUE(mRoot) << "the tests' root";
}

void RfmFixture::TearDown() {
  // Checked while the root still exists: a block left running by one test would carry its count
  // into the next.
  EXPECT_EQ(VnRfm_sfun::blocks, 0) << "every counted block terminated";
  EXPECT_FALSE(VnRfm_sfun::needs_reading);
  EXPECT_FALSE(VnRfm_sfun::needs_writing);
  for (const auto& [index, memory] : mMapped) ::munmap(memory, kMemorySize);
  // The board's pciIndex is a U8, so 0..255 covers each index a test can have used. Unlinking a
  // name that does not exist just fails, and the result is ignored.
  for (int index = 0; index < 256; ++index) {
    ::shm_unlink(("/VORN_RFM_" + mRing + "_" + std::to_string(index)).c_str());
  }
  mRoot = nullptr;
  (void)BlockRoot::release();
  ::unsetenv("VORN_RFM_RING");
}

std::string RfmFixture::writeSettings(const std::string& name, const std::string& text) {
  // The stream is a temporary and closes at the end of the statement, so the text is on disk
  // before the caller uses the name. The file ends in .vorn, the returned parameter in .cfg.
  std::ofstream(mFolder.file(name + ".vorn")) << text;
  return mFolder.file(name + ".cfg");
}

VornTest::BlockSpec vnRfm(const std::string& parameter, int inputs, int outputs) {
  VornTest::BlockSpec spec;
  spec.entry = &VnRfm;
  spec.name = "VnRfm";
  spec.path = "test_model/VnRfm";
  spec.parameters = {VornTest::BlockRecord::text(parameter)};
  if (inputs > 0) spec.inputs = {{inputs, SS_DOUBLE}};
  if (outputs > 0) spec.outputs = {{outputs, SS_DOUBLE}};
  return spec;
}

Service* RfmFixture::driver() const { return mRoot->getAsRoot()->getServiceInstance("RFM/Driver"); }

std::vector<std::string> RfmFixture::calls() const {
  std::vector<std::string> words;
  const Service* const service = driver();
  String text;
  // A failed read marks the test as failed but returns an empty list, so the caller carries on.
  if (service == nullptr ||
      service->getFieldInstance("calls", Instance(&text, DescriptorHelper<String>::getDescriptor())) != STATUS_SUCCESS) {
    ADD_FAILURE() << "the driver's call log cannot be read";
    return words;
  }
  std::istringstream in(text.get());
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::vector<std::string> RfmFixture::newCalls() {
  const std::vector<std::string> all = calls();
  // With 3 calls seen and 5 in the log, the last two are returned. The minimum keeps the start
  // inside a log that has become shorter. Positions count from the front, so this relies on the
  // log not yet having dropped old calls.
  std::vector<std::string> added(all.begin() + static_cast<std::ptrdiff_t>(std::min(mCallsSeen, all.size())), all.end());
  mCallsSeen = all.size();
  return added;
}

namespace {

// Null when there is no service, no "board" field or an empty link, so the callers need just one
// check.
const Object* boardOf(const Service* service) {
  if (service == nullptr) return nullptr;
  FieldInstance cursor(service, "board");
  if (cursor.getField() == nullptr || cursor.getInstance().instance == nullptr) return nullptr;
  return static_cast<const Link<Vorn::Board>*>(cursor.getInstance().instance)->get();
}

}  // namespace

int RfmFixture::boardByte(const char* field) const {
  const Object* const board = boardOf(driver());
  U8 value = 0;
  if (board == nullptr ||
      board->getFieldInstance(field, Instance(&value, DescriptorHelper<U8>::getDescriptor())) != STATUS_SUCCESS) {
    return -1;
  }
  // The byte widens to 0..255, so -1 cannot be mistaken for a value.
  return value;
}

int RfmFixture::boardItems(const char* field) const {
  const Object* const board = boardOf(driver());
  if (board == nullptr) return -1;
  FieldInstance cursor(board, field);
  if (cursor.getField() == nullptr) return -1;
  // The cast takes the field's type on trust: the name must be that of an item list.
  return static_cast<const VnRfm_sfun::Items*>(cursor.getInstance().instance)->getCount();
}

unsigned char* RfmFixture::segment(int pciIndex) {
  const std::string name = "/VORN_RFM_" + mRing + "_" + std::to_string(pciIndex);
  const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT, 0660);
  if (fd < 0) return nullptr;
  // A new segment is filled with zeros; one that already has this size keeps its contents, so the
  // call works before or after the driver's open.
  if (::ftruncate(fd, kMemorySize) != 0) {
    ::close(fd);
    return nullptr;
  }
  void* const memory = ::mmap(nullptr, kMemorySize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (memory == MAP_FAILED) return nullptr;
  // TearDown unmaps it, so the pointer holds until the end of the test and the caller must not
  // unmap it. The mapping outlives the descriptor closed above.
  mMapped.emplace_back(pciIndex, static_cast<unsigned char*>(memory));
  return static_cast<unsigned char*>(memory);
}

}  // namespace RfmTest
