#include "exchange/ExchangedData.h"

#include <cstring>

#include "framework/reflection/Descriptor.h"
#include "platform/base/Log.h"
#include "platform/base/Memory.h"

namespace {

constexpr const char* kSource = "Common/SimCoreLib/ExchangedData";

void* refused(const char* condition, const char* function, int line) {
  (void)Log::report(STATUS_FAILURE, condition, function, kSource, line);
  return nullptr;
}

}  // namespace

ExchangedData::ExchangedData() : mCurrentIndex(0) {}

ExchangedData::ExchangedData(ExchangedData&& other) noexcept
    : mPages(static_cast<List<void*>&&>(other.mPages)), mCurrentIndex(other.mCurrentIndex) {
  other.mPages.setEmpty();
  other.mCurrentIndex = 0;
}

ExchangedData& ExchangedData::operator=(ExchangedData&& other) noexcept {
  if (this == &other) return *this;
  releasePages();
  mPages = static_cast<List<void*>&&>(other.mPages);
  mCurrentIndex = other.mCurrentIndex;
  other.mPages.setEmpty();
  other.mCurrentIndex = 0;
  return *this;
}

ExchangedData::~ExchangedData() { releasePages(); }

void ExchangedData::releasePages() {
  for (Integer i = 0; i < mPages.getCount(); ++i) Memory::release(mPages[i]);
  mPages.setEmpty();
  mCurrentIndex = 0;
}

void* ExchangedData::addData(const Descriptor* descriptor, int numDataPoint) {
  if (descriptor == nullptr) return refused("descriptor", __PRETTY_FUNCTION__, __LINE__);
  // A negative count is too large as well, as an unsigned product.
  const unsigned long long typeSize = descriptor->getTypeSize();
  const unsigned long long count = static_cast<unsigned long long>(static_cast<long long>(numDataPoint));
  unsigned long long size = 0;
  const bool overflow = __builtin_mul_overflow(count, typeSize, &size);
  if (!overflow && size == 0) return refused("size", __PRETTY_FUNCTION__, __LINE__);
  if (overflow || numDataPoint < 0 || size > static_cast<unsigned long long>(PAGE_SIZE)) {
    return refused("size <= PAGE_SIZE", __PRETTY_FUNCTION__, __LINE__);
  }
  const Integer bytes = static_cast<Integer>(size);
  if (!mPages.isEmpty() && mCurrentIndex + bytes <= PAGE_SIZE) {
    void* slot = static_cast<unsigned char*>(mPages.getBackItem()) + mCurrentIndex;
    mCurrentIndex += bytes;
    return slot;
  }
  void* page = createNewPage();
  if (page == nullptr) return nullptr;
  mCurrentIndex = bytes;
  return page;
}

void* ExchangedData::getPage(unsigned requiredSize) {
  if (!mPages.isEmpty() && static_cast<unsigned long long>(requiredSize) + static_cast<unsigned long long>(mCurrentIndex) <=
                               static_cast<unsigned long long>(PAGE_SIZE)) {
    return mPages.getBackItem();
  }
  return createNewPage();
}

void* ExchangedData::createNewPage() {
  void* page = Memory::allocateBuffer(static_cast<MemSize>(PAGE_SIZE));
  if (page == nullptr) return refused("page", __PRETTY_FUNCTION__, __LINE__);
  std::memset(page, 0, static_cast<MemSize>(PAGE_SIZE));
  mPages.pushBackItem(page);
  mCurrentIndex = 0;
  return page;
}
