// A list control with entries and a registry of acquisition sources, written in the JSON, text,
// tiny binary and MAT formats and read back by the object decoder into the tree they were
// written from: the same JSON text, and every link of an entry on the very object it pointed
// at. Written with a serialization context, entries whose control is unset or transient are
// left out. The JSON is read by nlohmann-json, a peer we did not write.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/objects/Objects.h"
#include "framework/serialization/Loaders.h"
#include "framework/serialization/Serializer.h"
#include "framework/serialization/mat/MatDecoder.h"
#include "infrastructure/AcquisitionSources.h"
#include "infrastructure/controls/ListControl.h"
#include "tests/infrastructure/collection_samples.h"
#include "tests/infrastructure/format_round_trip.h"
#include "tests/support/test_support.h"

namespace {

using namespace VornTest;

using MapTree = NamedTargets;

// Each entry's key and value targets, null where a link has no cached target.
template <class Map>
std::vector<std::pair<const void*, const Object*>> entriesOf(const Map& map) {
  std::vector<std::pair<const void*, const Object*>> entries;
  for (Integer i = 0; i < map.getCount(); ++i) {
    const auto* entry = map.get(i);
    const Object* value = entry->value.data == entry->value.hook ? entry->value.hook : nullptr;
    if constexpr (std::is_same_v<std::remove_cv_t<decltype(entry->index)>, String>) {
      entries.emplace_back(nullptr, value);
    } else {
      entries.emplace_back(entry->index.data == entry->index.hook ? entry->index.hook : nullptr, value);
    }
  }
  return entries;
}

template <class Map>
std::vector<std::string> keyTextsOf(const Map& map) {
  std::vector<std::string> keys;
  for (Integer i = 0; i < map.getCount(); ++i) keys.push_back(str(map.get(i)->index));
  return keys;
}

class MapFormats : public ::testing::Test {
 protected:
  MapFormats() {
    list.parent = &tree;
    (void)list.setName(Name("list"));
    sources.parent = &tree;
    (void)sources.setName(Name("sources"));
    for (int i = 0; i < 3; ++i) {
      list.items.insertItem(Link<Control>(tree.child<Control>("row", i)), Link<Object>(tree.child<Object>("item", i)));
    }
    for (int i : {2, 0, 1}) {
      sources.editItems().insertItem(String::format("model/signal%0", i),
                               Link<Vorn::AcquisitionSource>(tree.child<Vorn::AcquisitionSource>("source", i)));
    }
  }

  Status write(const Format& format, const Object& written, Context* context = nullptr) {
    return mFiles.write(Instance(&written), format, context);
  }

  std::unique_ptr<const Object> read(const Format& format) { return mFiles.read(format, &tree); }

  std::string json(const Object& object) {
    String text;
    EXPECT_EQ(object.getDescriptor()->get(Instance(&object), textInstance(text)), STATUS_SUCCESS);
    return str(text);
  }

  MapTree tree;
  ListControl list;
  AcquisitionSources sources;
  FormatRoundTrip mFiles{"maps.mat"};
};

TEST_F(MapFormats, EveryFormatReadsBackTheEntriesWithTheirLinksOnTheSameObjects) {
  const std::string listJson = json(list);
  const std::string sourcesJson = json(sources);
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    ASSERT_EQ(write(format, list), STATUS_SUCCESS);
    const std::unique_ptr<const Object> readList = read(format);
    ASSERT_NE(readList, nullptr);
    ASSERT_EQ(readList->getDescriptor(), ListControl::getClassDescriptor());
    const ListControl& listCopy = *static_cast<const ListControl*>(readList.get());
    EXPECT_EQ(json(listCopy), listJson);
    EXPECT_EQ(entriesOf(listCopy.items), entriesOf(list.items));

    ASSERT_EQ(write(format, sources), STATUS_SUCCESS);
    const std::unique_ptr<const Object> readSources = read(format);
    ASSERT_NE(readSources, nullptr);
    ASSERT_EQ(readSources->getDescriptor(), AcquisitionSources::getClassDescriptor());
    const AcquisitionSources& sourcesCopy = *static_cast<const AcquisitionSources*>(readSources.get());
    EXPECT_EQ(json(sourcesCopy), sourcesJson);
    EXPECT_EQ(keyTextsOf(sourcesCopy.getItems()), keyTextsOf(sources.getItems()));
    EXPECT_EQ(entriesOf(sourcesCopy.getItems()), entriesOf(sources.getItems()));
  }
}

TEST_F(MapFormats, AForeignJsonReaderSeesEachEntrysKeyAndValue) {
  ASSERT_EQ(write(kFormats[0], sources), STATUS_SUCCESS);
  const nlohmann::json document = nlohmann::json::parse(mFiles.text(), nullptr, false);
  ASSERT_FALSE(document.is_discarded()) << mFiles.text();
  const nlohmann::json& items = document[1]["AcquisitionSources"]["items"];
  ASSERT_TRUE(items.is_array()) << mFiles.text();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]["item"]["key"], "model/signal0");
  EXPECT_EQ(items[2]["item"]["value"], "root/source2");
}

TEST_F(MapFormats, WithAContextAnEntryWhoseControlIsUnsetOrTransientIsLeftOut) {
  Control* const transientRow = tree.child<Control>("transientRow", 0);
  transientRow->transient = 1;
  list.items.insertItem(Link<Control>(), Link<Object>(tree.child<Object>("item", 0)));
  list.items.insertItem(Link<Control>(transientRow), Link<Object>(tree.child<Object>("item", 1)));
  // The unset control first, the rows, then the transient row.
  ASSERT_EQ(list.items.getCount(), 5);
  Context context(&tree);
  ASSERT_EQ(write(kFormats[0], list, &context), STATUS_SUCCESS);
  const std::unique_ptr<const Object> object = read(kFormats[0]);
  ASSERT_NE(object, nullptr);
  const ListControl& copy = *static_cast<const ListControl*>(object.get());
  ASSERT_EQ(copy.items.getCount(), 3);
  for (Integer i = 0; i < 3; ++i) EXPECT_EQ(copy.items.get(i)->index.get(), list.items.get(i + 1)->index.get());
}

}  // namespace
