// ExchangedData: the in-process store of the values that cross an exchanger. Each data point an
// exchanger or a driver interface serves gets a slot here, which the connections of both sides
// read and write. Slots are handed out front to back in pages of PAGE_SIZE bytes, zero-filled,
// packed back to back with no gap for alignment (a double after one byte starts at offset 1),
// never across two pages, and never given back: a slot's address holds as long as the store.
//
// Not locked: slots are reserved while connections are made, on one thread; the slots are then
// used under the exchanger's handshake, never through the store.
#pragma once

#include "platform/base/List.h"
#include "platform/base/BasicTypes.h"

class Descriptor;

class ExchangedData {
 public:
  static constexpr Integer PAGE_SIZE = 4096;

  ExchangedData();
  ExchangedData(const ExchangedData&) = delete;
  ExchangedData& operator=(const ExchangedData&) = delete;
  // Pages have one owner: a move takes them over and leaves the source without any; a move
  // assignment first releases the target's own.
  ExchangedData(ExchangedData&& other) noexcept;
  ExchangedData& operator=(ExchangedData&& other) noexcept;
  ~ExchangedData();

  // A slot of numDataPoint values of the type; null (and logged) for an empty slot, one larger
  // than a page, no type, or when no page can be had.
  void* addData(const Descriptor* descriptor, int numDataPoint);
  // The last page when requiredSize more bytes fit in it, else a new page. Reserves nothing:
  // the caller that writes into the page keeps its own offset.
  void* getPage(unsigned requiredSize);
  // Appends a new zero-filled page and makes it the current one (nothing used in it yet); null
  // when no memory is left.
  void* createNewPage();

  // In order of creation; the last one is being filled.
  List<void*> mPages;
  // Bytes handed out in the last page.
  Integer mCurrentIndex;

 private:
  void releasePages();
};

template <>
struct TypeTraits<ExchangedData> : GenericTypeTraits<ExchangedData> {
  static constexpr bool hasMoveConstructor = true;
};
