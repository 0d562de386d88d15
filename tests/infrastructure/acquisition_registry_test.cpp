// Typed source creation through the creators, and the root's registry of sources.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/collections/ListDescriptor.h"
#include "framework/collections/ListMapDescriptor.h"
#include "framework/reflection/Descriptors.h"
#include "framework/serialization/JsonDecoder.h"
#include "framework/serialization/Loaders.h"
#include "infrastructure/acquisition/AcquisitionEntry.h"
#include "infrastructure/acquisition/Connection.h"
#include "platform/base/Memory.h"
#include "platform/base/Stream.h"
#include "tests/infrastructure/acquisition_registry_fixture.h"
#include "tests/support/fresh_process.h"

namespace {

// Takes the length from getCount, not from a terminator, so a comparison covers every counted
// character.
std::string text(const String& value) { return std::string(value.get(), static_cast<size_t>(value.getCount())); }
std::string className(const Object* object) { return text(object->getDescriptor()->getClassName()); }

class SourceCreation : public VornTest::SourceCreationFixture {
 public:
  // Public so that the lambdas in kRegistryRows, which are no members of the fixture, can reach
  // the captured log.
  VornTest::LogCapture& log() { return mLog; }

  // Every request for a T before and after the service is found.
  template <class T>
  void checkType(const char* native, T value) {
    // Needs the service to be found already, because it asserts that both sources are made. It
    // makes a memory source and then a stream source for the same type, and checks each in the
    // tree, in the registry and in the service's announcements.
    SCOPED_TRACE(native);
    // The memory source reads this local's address, so it may be sampled or stepped only inside
    // this function, although the source itself stays in the tree afterwards.
    T variable = value;
    const Descriptor* type = DescriptorHelper<T>::getDescriptor();
    ASSERT_EQ(text(type->getClassName()), native);
    const std::string path = std::string("signals/") + native;
    const String memoryPath(path.c_str());
    // The stream source needs a path of its own: the plain path already holds a live MemorySource,
    // and asking for another class there gives null.
    const String streamPath((path + "-stream").c_str());

    Vorn::AcquisitionSource* memory = createAcquisitionMemorySource(memoryPath, Instance(&variable, type));
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(className(memory), std::string("MemorySource<") + native + ">");
    EXPECT_EQ(child(path), memory) << "named acquisitionSources/<path> below the root";
    // The registry's key is the path as it was given, without the acquisitionSources prefix that
    // the object has in the tree.
    EXPECT_TRUE(registry().hasItem(memoryPath));
    EXPECT_EQ(registry().getSource(memoryPath).get(), memory);
    String owner;
    registry().getOwner(memoryPath, owner);
    EXPECT_EQ(text(owner), text(service().getName().getFullName()));
    ASSERT_FALSE(service().added.empty());
    EXPECT_EQ(service().added.back(), memory);

    double now = -1.0;
    // Reads the variable directly, with no step needed. The buffered route follows: one update at
    // 1050 must give one entry with that time once fillUserBuffer has run.
    ASSERT_EQ(memory->getLastSample(now), STATUS_SUCCESS);
    EXPECT_EQ(now, Vorn::TypedSources::toDouble(value)) << "reads the given address";
    ASSERT_EQ(memory->setCapacity(4), STATUS_SUCCESS);
    ASSERT_EQ(memory->update(1050), STATUS_SUCCESS);
    ASSERT_EQ(memory->fillUserBuffer(), STATUS_SUCCESS);
    ASSERT_EQ(memory->userBuffer.getCount(), 1);
    EXPECT_EQ(memory->userBuffer[0].time, 1050u);
    EXPECT_EQ(memory->userBuffer[0].value, Vorn::TypedSources::toDouble(value));

    Vorn::AcquisitionSource* stream = createAcquisitionStreamSource(streamPath, Instance(static_cast<void*>(nullptr), type));
    ASSERT_NE(stream, nullptr) << "only the descriptor counts";
    EXPECT_EQ(className(stream), std::string("StreamSource<") + native + ">");
    EXPECT_EQ(child(path + "-stream"), stream);
    EXPECT_EQ(registry().getSource(streamPath).get(), stream);
    EXPECT_EQ(service().added.back(), stream);
  }
};

TEST_F(SourceCreation, EachNativeTypeGivesItsTypedSourceOnceTheServiceIsFound) {
  double variable = 1.0;
  // No service has been looked up yet, so there are no creators and both requests give null
  // without registering or attaching anything.
  for (const Descriptor* type : {DescriptorHelper<double>::getDescriptor(), DescriptorHelper<bool>::getDescriptor()}) {
    EXPECT_EQ(createAcquisitionMemorySource(String("early"), Instance(&variable, type)), nullptr);
    EXPECT_EQ(createAcquisitionStreamSource(String("early"), Instance(&variable, type)), nullptr);
  }
  EXPECT_FALSE(registry().hasItem(String("early")));
  EXPECT_EQ(child("early"), nullptr);

  // This lookup has a side effect that the rest of the test depends on: it fills the map with one
  // creator for each of the 11 native types.
  ASSERT_EQ(Vorn::findAcquisitionService(), &service());
  EXPECT_EQ(gAcquisitionSourceCreators.getCount(), 11);
  EXPECT_EQ(Memory::getTagStatistics("AcquisitionSourceCreator").allocations, 11u);

  // Most values lie outside the next narrower type or the other signedness, so a source of the
  // wrong type would read another number: -70000 does not fit 16 bits, and 200 does not fit a
  // signed byte. 1ULL << 63 is a power of two, so it is exact as a double.
  checkType<double>("F64", -2.5);
  checkType<float>("F32", 0.25f);
  checkType<long long>("S64", -(1LL << 40));
  checkType<int>("I32", -70000);
  checkType<short>("I16", -300);
  checkType<char>("I8", static_cast<char>(-7));
  checkType<unsigned long long>("U64", 1ULL << 63);
  checkType<unsigned int>("U32", 4000000000u);
  checkType<unsigned short>("U16", 65535);
  checkType<unsigned char>("U8", 200);
  checkType<bool>("Boolean", true);
  // Eleven types with a memory and a stream source each make 22 announcements.
  EXPECT_EQ(service().added.size(), 22u);
}

TEST_F(SourceCreation, CreatorsAreBoundOnlyOnceAServiceIsFoundAndStayBoundToIt) {
  // The root is published but hands out no service, which is a different case from having no root.
  mRoot->offered = false;
  EXPECT_EQ(Vorn::findAcquisitionService(), nullptr);
  EXPECT_EQ(gAcquisitionSourceCreators.getCount(), 0) << "no creator bound to no service";
  double variable = 3.0;
  const Instance instance(&variable, DescriptorHelper<double>::getDescriptor());
  EXPECT_EQ(createAcquisitionMemorySource(String("s"), instance), nullptr);

  mRoot->offered = true;
  ASSERT_EQ(Vorn::findAcquisitionService(), &service());
  EXPECT_EQ(gAcquisitionSourceCreators.getCount(), 11);
  VornTest::RecordingAcquisition other;
  Vorn::fillAcquisitionSourceCreators(&other);  // a full map is left as it is
  // The source is announced to the first service and not to other, which shows that the second
  // fill rebound nothing.
  ASSERT_NE(createAcquisitionMemorySource(String("s"), instance), nullptr);
  EXPECT_TRUE(other.added.empty());
  EXPECT_EQ(service().added.size(), 1u);
  // The pairs are sorted by the descriptors' addresses.
  for (Integer i = 1; i < gAcquisitionSourceCreators.getCount(); ++i) {
    // The addresses are compared as integers, because the order of pointers to unrelated objects
    // is unspecified. Strictly less also means that no descriptor is in the map twice.
    EXPECT_LT(reinterpret_cast<std::uintptr_t>(gAcquisitionSourceCreators.get(i - 1)->index),
              reinterpret_cast<std::uintptr_t>(gAcquisitionSourceCreators.get(i)->index));
  }
}

TEST_F(SourceCreation, TypesWithoutACreatorGiveNullAndChangeNothing) {
  ASSERT_EQ(Vorn::findAcquisitionService(), &service());
  double values[4] = {1, 2, 3, 4};
  List<double> list;
  String textValue("x");
  Vorn::AcquisitionSink sink;
  struct Row {
    const char* name;
    Instance instance;
  };
  const Row rows[] = {
      {"a list of doubles", Instance(&list, DescriptorHelper<List<double>>::getDescriptor())},
      {"a String", Instance(&textValue, DescriptorHelper<String>::getDescriptor())},
      {"a class", Instance(&sink, Vorn::AcquisitionSink::getClassDescriptor())},
      {"no descriptor", Instance(static_cast<void*>(values), nullptr)},
  };
  // Taken before the requests, so that the comparison after the loop shows that no object was
  // attached below the root.
  const Integer children = mRoot->getItems().getCount();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Holds when exactly the row named "no descriptor" has a null one. Without this guard, a type
    // whose descriptor was missing would give null for the wrong reason and still pass.
    ASSERT_NE(row.instance.descriptor == nullptr, std::string(row.name) != "no descriptor");
    EXPECT_EQ(createAcquisitionMemorySource(String("v"), row.instance), nullptr);
    EXPECT_EQ(createAcquisitionStreamSource(String("v"), row.instance), nullptr);
  }
  EXPECT_EQ(mRoot->getItems().getCount(), children);
  EXPECT_FALSE(registry().hasItem(String("v")));
  EXPECT_TRUE(service().added.empty());
}

// In a fresh process: the look-alike takes the name "F64" in the registry for the rest of it.
TEST_F(SourceCreation, ADescriptorThatOnlySharesANativeNameMatchesNothing) {
  VORN_EXPECT_IN_FRESH_PROCESS([&] {
    ASSERT_EQ(Vorn::findAcquisitionService(), &service());
    const Descriptor* native = DescriptorHelper<double>::getDescriptor();
    // Same name and same C++ type as the native descriptor, but another object. Creators are found
    // by the descriptor's address, so this one matches none, while the native one still works two
    // lines below.
    auto* lookalike = new GenericDescriptor<double>(String("F64"));
    ASSERT_EQ(text(lookalike->getClassName()), "F64");
    double variable = 1.0;
    EXPECT_EQ(createAcquisitionMemorySource(String("v"), Instance(&variable, lookalike)), nullptr);
    EXPECT_NE(createAcquisitionMemorySource(String("v"), Instance(&variable, native)), nullptr);
    EXPECT_EQ(service().added.size(), 1u);
  });
}

TEST_F(SourceCreation, ACreatorWhoseServiceIsGoneMakesNothing) {
  auto* doomed = new VornTest::RecordingAcquisition();
  // Takes the place of the fixture's service before the lookup, so that the creators are bound to
  // the object that is about to be deleted.
  mRoot->service = doomed;
  ASSERT_EQ(Vorn::findAcquisitionService(), doomed);
  // The root keeps the deleted address, so from here on neither service() nor another lookup may
  // be used. The creators are still in the map and must notice by themselves that their service is
  // gone.
  delete doomed;
  double variable = 1.0;
  const Instance instance(&variable, DescriptorHelper<double>::getDescriptor());
  EXPECT_EQ(createAcquisitionMemorySource(String("v"), instance), nullptr);
  EXPECT_EQ(createAcquisitionStreamSource(String("v"), instance), nullptr);
  EXPECT_EQ(child("v"), nullptr);
  EXPECT_FALSE(registry().hasItem(String("v")));
}

TEST_F(SourceCreation, WithoutARootNothingIsCreatedAndTheMissingRootIsLogged) {
  // Fills the creators while there is a root, so that the null below comes from the missing root
  // and not from an empty map.
  ASSERT_EQ(Vorn::findAcquisitionService(), &service());
  // mRoot points at the withdrawn root and is not cleared with it, so registry() and child() must
  // not be used after this.
  mPublished = Vorn::SharedPtr<BaseGlobalRoot>();  // withdraws the root; the service stays
  mLog.clear();
  double variable = 1.0;
  EXPECT_EQ(createAcquisitionMemorySource(String("v"), Instance(&variable, DescriptorHelper<double>::getDescriptor())),
            nullptr);
  EXPECT_EQ(mLog.count("FATAL ERROR : global root not initialized"), 1u);
}

// The registry's text names its live sources, which the writer exports behind it: set from
// that text reads the registry and leaves the exported sources alone.
TEST_F(SourceCreation, ARegistryIsSetFromItsOwnTextWhileItsSourcesLive) {
  ASSERT_EQ(Vorn::findAcquisitionService(), &service());
  double variable = 1.0;
  Vorn::AcquisitionSource* source =
      createAcquisitionMemorySource(String("a/b"), Instance(&variable, DescriptorHelper<double>::getDescriptor()));
  ASSERT_NE(source, nullptr);
  const Descriptor* descriptor = AcquisitionSources::getClassDescriptor();
  String json;
  ASSERT_EQ(descriptor->get(Instance(&registry(), descriptor), Instance(&json, DescriptorHelper<String>::getDescriptor())),
            STATUS_SUCCESS);
  const nlohmann::json parsed = nlohmann::json::parse(text(json));
  // The first element is the document's header, the second holds the exported objects under their
  // class names.
  ASSERT_TRUE(parsed.is_array() && parsed.size() == 2) << parsed.dump();
  EXPECT_TRUE(parsed[1].contains("MemorySource<F64>")) << "the linked source follows: " << parsed.dump();

  // A separate registry, so that decoding fills this one and any change to the root's own registry
  // or tree would be a side effect, which the last two checks rule out.
  AcquisitionSources copy;
  EXPECT_EQ(descriptor->set(Instance(&copy, descriptor), Instance(&json, DescriptorHelper<String>::getDescriptor())),
            STATUS_SUCCESS)
      << text(json);
  EXPECT_GE(copy.getItems().findIndexOf(String("a/b")), 0);
  EXPECT_EQ(child("a/b"), source) << "the source in the tree is not decoded over";
  EXPECT_EQ(registry().getSource(String("a/b")).get(), source);
}

// The registry's rules, each on a fresh published root whose service is found.
struct RegistryRow {
  // Also becomes the test's name once all but letters and digits are dropped, so two rows must
  // still differ after that.
  const char* name;
  // Gets the fixture as an argument because the table is built before any test's fixture exists.
  std::function<void(SourceCreation&)> check;
};

class RegistryRules : public SourceCreation, public ::testing::WithParamInterface<RegistryRow> {};

// Has static storage, so it outlives all the sources that makeMemory binds to it, whatever a row
// does with them.
double gSignal = 4.0;

Vorn::AcquisitionSource* makeMemory(const char* path) {
  return createAcquisitionMemorySource(String(path), Instance(&gSignal, DescriptorHelper<double>::getDescriptor()));
}
Vorn::AcquisitionSource* makeStream(const char* path) {
  return createAcquisitionStreamSource(String(path), Instance(&gSignal, DescriptorHelper<double>::getDescriptor()));
}
// getOwner leaves its argument alone for an unknown path, so a result of "unchanged" means that
// the path is not registered.
std::string ownerOf(AcquisitionSources& registry, const char* path) {
  String owner("unchanged");
  registry.getOwner(String(path), owner);
  return text(owner);
}

TEST_P(RegistryRules, Hold) {
  // Binds the creators before the row runs. Without it makeMemory and makeStream would give null
  // in every row.
  ASSERT_EQ(Vorn::findAcquisitionService(), &service());
  GetParam().check(*this);
}

SourceCreation& in(SourceCreation& f) { return f; }

const RegistryRow kRegistryRows[] = {
    {"a path with slashes names a deeper object, keyed by the path",
     [](SourceCreation& f) {
       Vorn::AcquisitionSource* source = makeMemory("a/b");
       ASSERT_NE(source, nullptr);
       EXPECT_EQ(in(f).child("a/b"), source);
       EXPECT_EQ(text(source->getName().getObjectPath()), "root/acquisitionSources/a/b");
       // The key is "a/b", as given. The prefix belongs to the object's name in the tree and does
       // not find the entry.
       EXPECT_TRUE(in(f).registry().hasItem(String("a/b")));
       EXPECT_FALSE(in(f).registry().hasItem(String("acquisitionSources/a/b")));
     }},
    {"an unregistered path gives an empty link and leaves the owner text",
     [](SourceCreation& f) {
       EXPECT_TRUE(in(f).registry().getSource(String("none")).isEmpty());
       EXPECT_EQ(ownerOf(in(f).registry(), "none"), "unchanged");
     }},
    {"addItem keeps the first owner and source of a live entry",
     [](SourceCreation& f) {
       Vorn::AcquisitionSource* first = makeStream("s1");
       Vorn::AcquisitionSource* second = makeStream("s2");
       AcquisitionSources& registry = in(f).registry();
       // Uses a path that is neither source's own name, since an entry's key need not match the
       // name of the source it links to.
       registry.addItem(String("x"), String("first"), first);
       registry.addItem(String("x"), String("second"), second);
       EXPECT_EQ(ownerOf(registry, "x"), "first");
       EXPECT_EQ(registry.getSource(String("x")).get(), first);
     }},
    {"a live registered path makes no second object and returns its source",
     [](SourceCreation& f) {
       Vorn::AcquisitionSource* first = makeMemory("same");
       const Integer children = in(f).mRoot->getItems().getCount();
       // The same path and the same class give back the existing pointer. The child count and the
       // single announcement show that nothing was made and thrown away.
       EXPECT_EQ(makeMemory("same"), first);
       EXPECT_EQ(in(f).mRoot->getItems().getCount(), children);
       EXPECT_EQ(in(f).service().added, std::vector<Vorn::AcquisitionSource*>{first}) << "announced once";
     }},
    {"a live registered path of another class gives null and a warning",
     [](SourceCreation& f) {
       Vorn::AcquisitionSource* first = makeMemory("same");
       // Cleared here so that the count below covers the second request alone.
       in(f).log().clear();
       EXPECT_EQ(makeStream("same"), nullptr);
       EXPECT_EQ(in(f).log().count("Acquisition source same exists already as a MemorySource<F64>, not as a StreamSource<F64>"),
                 1u);
       EXPECT_EQ(in(f).child("same"), first);
       EXPECT_EQ(in(f).service().added.size(), 1u);
     }},
    {"a destroyed source leaves an empty link that the next creation replaces",
     [](SourceCreation& f) {
       delete makeMemory("gone");
       AcquisitionSources& registry = in(f).registry();
       // hasItem tells whether a path is registered, not whether its source still lives. Callers
       // that need the source must check the link.
       EXPECT_TRUE(registry.hasItem(String("gone")));
       EXPECT_TRUE(registry.getSource(String("gone")).isEmpty());
       // The entry held a MemorySource before. The rule against another class applies to live
       // sources, so a StreamSource may take the place of a destroyed one.
       Vorn::AcquisitionSource* again = makeStream("gone");
       ASSERT_NE(again, nullptr);
       EXPECT_EQ(registry.getSource(String("gone")).get(), again);
       EXPECT_EQ(in(f).child("gone"), again);
       registry.addItem(String("gone"), String("late"), makeStream("other"));
       EXPECT_EQ(registry.getSource(String("gone")).get(), again) << "live again: kept";
       delete again;
       Vorn::AcquisitionSource* third = makeStream("third");
       // With the link empty again, addItem replaces both source and owner. Three lines above, the
       // same call on a live entry changed neither.
       registry.addItem(String("gone"), String("late"), third);
       EXPECT_EQ(registry.getSource(String("gone")).get(), third);
       EXPECT_EQ(ownerOf(registry, "gone"), "late");
     }},
    {"clear forgets every path, the sources stay in the tree, the buckets start at 16",
     [](SourceCreation& f) {
       AcquisitionSources& registry = in(f).registry();
       for (int i = 0; i < 7; ++i) makeStream(("c" + std::to_string(i)).c_str());
       EXPECT_EQ(registry.names.data.getBucketCount(), 28) << "the seventh entry grows 16 to 28";
       registry.clear();
       EXPECT_FALSE(registry.hasItem(String("c0")));
       EXPECT_EQ(registry.getItems().getCount(), 0);
       // clear gives up the buckets as well, so the table restarts at its first size with the next
       // entry instead of keeping 28.
       EXPECT_EQ(registry.names.data.getBucketCount(), 0);
       const Object* kept = in(f).child("c0");
       EXPECT_NE(kept, nullptr);
       in(f).log().clear();
       // The registry no longer knows the path, but the object in the tree still has the name. The
       // two are checked separately, so a cleared path cannot be made again while its source
       // lives.
       EXPECT_EQ(makeMemory("c0"), nullptr) << "the name is still the first source's";
       EXPECT_EQ(in(f).log().count("Acquisition source c0 not made: its name is another object's"), 1u);
       EXPECT_EQ(in(f).child("c0"), kept);
       // A null source is accepted: the entry is made with its owner and an empty link, which is
       // enough to set up the buckets.
       registry.addItem(String("c0"), String("o"), nullptr);
       EXPECT_EQ(registry.names.data.getBucketCount(), 16);
     }},
    {"paths out of key order are all found, replaced when gone, copied, and read back in key order",
     [](SourceCreation& f) {
       AcquisitionSources& registry = in(f).registry();
       // Enough paths for two full batches and 37 more, so that entries pass the batch limit more
       // than once and the last batch is a partial one.
       const int count = 2 * static_cast<int>(AcquisitionSources::kBatchLimit) + 37;
       std::vector<std::string> paths;
       // Stepping by 7919, a prime, visits each number below count once in scattered order,
       // provided count is no multiple of it. Adding 100000 keeps all numbers at six digits, so
       // that text order equals number order: i = 0 gives p100000.
       for (int i = 0; i < count; ++i) paths.push_back("p" + std::to_string(100000 + (i * 7919) % count));
       std::vector<Vorn::AcquisitionSource*> made;
       for (const std::string& path : paths) {
         made.push_back(makeStream(path.c_str()));
         ASSERT_NE(made.back(), nullptr) << path;
         ASSERT_EQ(registry.getSource(String(path.c_str())).get(), made.back()) << path;
       }
       // Looks up every path again, since later insertions may have moved the entries that were
       // found right after they were made.
       for (int i = 0; i < count; ++i) EXPECT_EQ(registry.getSource(String(paths[i].c_str())).get(), made[i]);
       // The newest path is the one most likely still waiting: gone, then made again.
       delete made.back();
       EXPECT_TRUE(registry.getSource(String(paths.back().c_str())).isEmpty());
       made.back() = makeMemory(paths.back().c_str());
       ASSERT_NE(made.back(), nullptr);
       EXPECT_EQ(registry.getSource(String(paths.back().c_str())).get(), made.back());
       Vorn::AcquisitionSource* second = makeStream("unused");
       // Making "unused" registered it under its own path too, so it is expected below. The
       // addItem call changes nothing, because the middle path's source is alive.
       registry.addItem(String(paths[count / 2].c_str()), String("late"), second);
       EXPECT_EQ(registry.getSource(String(paths[count / 2].c_str())).get(), made[count / 2]) << "a live entry stays";

       // Copied before getItems is called on the registry in this row, so the copy has to be
       // complete and in order even if entries are still waiting to be merged.
       const AcquisitionSources copy(registry);
       // std::map sorts by the bytes of the key and so gives the order that the registry must
       // show. "unused" comes last, because u sorts after p.
       std::map<std::string, Vorn::AcquisitionSource*> expected;
       for (int i = 0; i < count; ++i) expected[paths[i]] = made[i];
       expected["unused"] = second;
       for (const AcquisitionSources* each : std::initializer_list<const AcquisitionSources*>{&copy, &registry}) {
         const AcquisitionSources::SourceMap& items = each->getItems();
         ASSERT_EQ(items.getCount(), static_cast<Integer>(expected.size()));
         Integer i = 0;
         for (const auto& [path, source] : expected) {
           EXPECT_EQ(text(items.get(i)->index), path);
           EXPECT_EQ(items.getValueAt(i).get(), source) << path;
           ++i;
         }
       }
     }},
    {"assignment copies the links and the owners' entries and buckets; self-assignment changes nothing",
     [](SourceCreation& f) {
       AcquisitionSources& registry = in(f).registry();
       // Made out of key order, so that the sorted items and the owners' list can differ in order;
       // each is compared with its own counterpart.
       for (const char* path : {"m", "a", "z"}) makeStream(path);
       AcquisitionSources copy;
       copy = registry;
       ASSERT_EQ(copy.getItems().getCount(), 3);
       for (int i = 0; i < 3; ++i) {
         EXPECT_EQ(text(copy.getItems().get(i)->index), text(registry.getItems().get(i)->index));
         EXPECT_EQ(copy.getItems().getValueAt(i).get(), registry.getItems().getValueAt(i).get());
         EXPECT_EQ(text(copy.names.data.list[i].index), text(registry.names.data.list[i].index));
       }
       ASSERT_EQ(copy.names.data.hash.getCount(), registry.names.data.hash.getCount());
       // Compares the buckets index by index. A table rebuilt from the entries might find the same
       // paths and still fail here, so a change to how assignment copies shows up.
       for (Integer b = 0; b < copy.names.data.hash.getCount(); ++b) {
         ASSERT_EQ(copy.names.data.hash[b].getCount(), registry.names.data.hash[b].getCount());
         for (Integer k = 0; k < copy.names.data.hash[b].getCount(); ++k) {
           EXPECT_EQ(copy.names.data.hash[b][k], registry.names.data.hash[b][k]);
         }
       }
       // A second name for the registry, which makes the next line a self-assignment. Emptying the
       // target before copying from it would lose all three entries.
       const AcquisitionSources& same = registry;
       registry = same;
       EXPECT_EQ(registry.getItems().getCount(), 3);
       EXPECT_NE(registry.getSource(String("m")).get(), nullptr);
       EXPECT_TRUE(registry.hasItem(String("z")));
     }},
};

INSTANTIATE_TEST_SUITE_P(Registry, RegistryRules, ::testing::ValuesIn(kRegistryRows),
                         [](const ::testing::TestParamInfo<RegistryRow>& info) {
                           // Test names may not contain spaces or punctuation, so these are
                           // dropped: "clear forgets every path" becomes "clearforgetseverypath".
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c) {
                             // The cast is needed because isalnum is undefined for negative
                             // values, which a plain char can have.
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

// ---- the registry's description ----

TEST(AcquisitionSourcesDescription, HasTheOneTransientMapFieldAndItsMapAndPairTypes) {
  const Descriptor* descriptor = Descriptors::get(String("AcquisitionSources"));
  ASSERT_NE(descriptor, nullptr);
  // The lookup by name and the class's own accessor must give the same object, since descriptors
  // are compared by address elsewhere.
  EXPECT_EQ(descriptor, AcquisitionSources::getClassDescriptor());
  ASSERT_NE(descriptor->getSuperclass(), nullptr);
  EXPECT_EQ(text(descriptor->getSuperclass()->getClassName()), "Object");
  EXPECT_TRUE(descriptor->structureType);
  ASSERT_EQ(descriptor->getFields().getCount(), 1);
  const Field* items = descriptor->getField(String("items"));
  ASSERT_NE(items, nullptr);
  EXPECT_TRUE(items->transient);
  const Descriptor* map = items->getType();
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(text(map->getClassName()), "ListMap<String,Link<Vorn::AcquisitionSource>>");
  EXPECT_EQ(Descriptors::get(String("ListMap<String,Link<Vorn::AcquisitionSource>>")), map);
  // The cast is unchecked and relies on the map type being list-based; the class name was compared
  // above. Its child describes one entry, a pair of path and link.
  const Descriptor* pair = static_cast<const ListBasedDescriptor*>(map)->child;
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(text(pair->getClassName()), "Pair<String,Link<Vorn::AcquisitionSource>>");
  ASSERT_EQ(pair->getFields().getCount(), 2);
  EXPECT_EQ(text(pair->getField(String("key"))->getType()->getClassName()), "String");
  EXPECT_EQ(text(pair->getField(String("value"))->getType()->getClassName()), "Link<Vorn::AcquisitionSource>");
}

TEST(AcquisitionSourcesDescription, SetTakesTextAndRegistriesOnly) {
  const Descriptor* descriptor = AcquisitionSources::getClassDescriptor();
  // Declared before the registries that link to it, so it is destroyed after them. No root is
  // published in this test, so the source is neither named nor attached to a tree.
  Vorn::StreamSource<double> source;
  AcquisitionSources registry;
  registry.addItem(String("p"), String("owner"), &source);
  const Instance target(&registry, descriptor);

  String json;
  ASSERT_EQ(descriptor->get(target, Instance(&json, DescriptorHelper<String>::getDescriptor())), STATUS_SUCCESS);
  const nlohmann::json parsed = nlohmann::json::parse(text(json));
  ASSERT_TRUE(parsed.is_array() && parsed.size() >= 2) << parsed.dump();
  EXPECT_TRUE(parsed[1].contains("AcquisitionSources")) << parsed.dump();

  struct Row {
    const char* name;
    std::string value;
    Status expected;
  };
  // Whatever the status, the entry p and its owner must be unchanged after each row. The registry
  // document succeeds without touching them, because the map is transient and not part of what is
  // read.
  const Row textRows[] = {
      {"an empty text changes nothing", "", STATUS_SUCCESS},
      {"a registry document", R"([{"version":1},{"AcquisitionSources":{"name":""}}])", STATUS_SUCCESS},
      {"a text that does not decode", R"([{"version":1},{"AcquisitionSources":{)", STATUS_FAILURE},
      {"a document of another class", R"([{"version":1},{"Vorn::AcquisitionSink":{"id":"x"}}])", STATUS_FAILURE},
  };
  for (const Row& row : textRows) {
    SCOPED_TRACE(row.name);
    String value(row.value.c_str());
    EXPECT_EQ(descriptor->set(target, Instance(&value, DescriptorHelper<String>::getDescriptor())), row.expected);
    EXPECT_EQ(registry.getSource(String("p")).get(), &source);
    String owner;
    registry.getOwner(String("p"), owner);
    EXPECT_EQ(text(owner), "owner");
  }
  I32 number = 3;
  // A number is neither text nor a registry, so set fails and leaves the contents as they were.
  EXPECT_EQ(descriptor->set(target, Instance(&number, DescriptorHelper<I32>::getDescriptor())), STATUS_FAILURE);
  EXPECT_TRUE(registry.hasItem(String("p")));

  AcquisitionSources other;
  other.addItem(String("q"), String("o2"), &source);
  // Setting from a registry replaces the whole contents, unlike addItem, which adds to them: p is
  // gone and q is there.
  EXPECT_EQ(descriptor->set(target, Instance(&other, descriptor)), STATUS_SUCCESS);
  EXPECT_FALSE(registry.hasItem(String("p")));
  EXPECT_EQ(registry.getSource(String("q")).get(), &source);

  // The registry's own loader over a stream, with the text an empty registry writes.
  AcquisitionSources empty;
  String emptyJson;
  ASSERT_EQ(descriptor->get(Instance(&empty, descriptor), Instance(&emptyJson, DescriptorHelper<String>::getDescriptor())),
            STATUS_SUCCESS);
  // The stream works on emptyJson through its address, so the string must stay alive and unchanged
  // until the load is done.
  StringStream stream(&emptyJson, 1024);
  EXPECT_EQ(SingleValueLoader::load<JsonDecoder>(static_cast<StreamProvider*>(&stream), registry), STATUS_SUCCESS)
      << text(emptyJson);
  EXPECT_TRUE(registry.hasItem(String("q"))) << "the transient map is not read";
}

}  // namespace
