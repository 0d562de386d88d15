#include "tests/blocks/devices_fixture.h"

#include <algorithm>
#include <sstream>

namespace DevicesTest {

Strings callsOf(const Object* service) {
  Strings words;
  String text;
  if (service == nullptr ||
      service->getFieldInstance("calls", Instance(&text, DescriptorHelper<String>::getDescriptor())) != STATUS_SUCCESS) {
    ADD_FAILURE() << "the service's call log cannot be read";
    return words;
  }
  std::istringstream in(text.get());
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

void DevicesFixture::SetUp() {
  mRoot = BaseGlobalRoot::initializeAs<TypedGlobalRoot<BlocksTest::ServicesRoot>>();
  ASSERT_TRUE(mRoot) << "the tests' root";
}

void DevicesFixture::TearDown() {
  mRoot = nullptr;
  (void)BlockRoot::release();
}

Service* DevicesFixture::service(const char* name) const { return mRoot->getAsRoot()->getServiceInstance(name); }

Strings DevicesFixture::newCalls(const char* name) {
  const Strings all = callsOf(service(name));
  auto seen = std::find_if(mSeen.begin(), mSeen.end(), [&](const auto& entry) { return entry.first == name; });
  if (seen == mSeen.end()) seen = mSeen.insert(mSeen.end(), {name, 0});
  const size_t from = std::min(seen->second, all.size());
  seen->second = all.size();
  return Strings(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
}

void OwnServiceFixture::SetUp() {
  mRoot = BaseGlobalRoot::initializeAs<TypedGlobalRoot<OwnServiceRoot>>();
  ASSERT_TRUE(mRoot);
}

void OwnServiceFixture::TearDown() {
  OwnServiceRoot::gService = nullptr;
  mRoot = nullptr;
  (void)BlockRoot::release();
}

}  // namespace DevicesTest
