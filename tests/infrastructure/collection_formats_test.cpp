// An object with one field of every list and set type of the infrastructure, written in the
// JSON, text, tiny binary and MAT formats and read back by the object decoder into the tree it
// was written from: the same JSON text, and every link on the very object it pointed at. The
// JSON is read by nlohmann-json and the MAT file by matio, peers we did not write.
#include <gtest/gtest.h>
#include <matio.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/objects/Objects.h"
#include "framework/serialization/Loaders.h"
#include "framework/serialization/Serializer.h"
#include "framework/serialization/mat/MatDecoder.h"
#include "tests/infrastructure/collection_samples.h"
#include "tests/infrastructure/format_round_trip.h"
#include "tests/support/test_support.h"

namespace {

using namespace VornTest;

// The tree "root" with two objects of every linked class, "<prefix>0" and "<prefix>1".
using LinkedTree = NamedTargets;

// count items in every member, and then some more where count is 2.
void fill(Shelf& shelf, LinkedTree& tree, int count) {
  for (int i = 0; i < count; ++i) {
    shelf.signalBlocks.pushBackItem(Link<SignalBlock>(tree.child<SignalBlock>("block", i)));
    shelf.measurements.pushBackItem(Link<Measurement>(tree.child<Measurement>("measurement", i)));
    shelf.runs.pushBackItem(Link<Run>(tree.child<Run>("run", i)));
    shelf.parameters.pushBackItem(Link<Parameter>(tree.child<Parameter>("parameter", i)));
    shelf.variables.pushBackItem(Link<Variable>(tree.child<Variable>("variable", i)));
    shelf.processingItems.pushBackItem(Link<Vorn::ProcessingItem>(tree.child<Vorn::ProcessingItem>("work", i)));
    shelf.controls.pushBackItem(Link<Control>(tree.child<Control>("control", i)));
    shelf.categories.pushBackItem(Link<Category>(tree.child<Category>("category", i)));
    shelf.measurementControls.pushBackItem(
        Link<MeasurementControl>(tree.child<MeasurementControl>("measurementControl", i)));
    shelf.presets.pushBackItem(Link<Preset>(tree.child<Preset>("preset", i)));
    shelf.sessions.insertItem(Link<NodeSession>(tree.child<NodeSession>("session", i)));
    shelf.plugins.insertItem(Link<Plugin>(tree.child<Plugin>("plugin", i)));
    ServiceInfo info(String::format("service%0", i));
    info.category = "io";
    info.description = String::format("reads the analog inputs of board %0", i);
    info.autorun = i == 1;
    info.instance = tree.child<Service>("service", i);
    shelf.services.insertItem(info);
  }
  if (count == 1) {
    shelf.indexes.pushBackItem(-12);
    shelf.files.insertItem(Path("results/run1/signals.mat"));
    shelf.names.insertItem(String("analog outputs"));
    return;
  }
  // The same target twice keeps both items in a list.
  shelf.runs.pushBackItem(Link<Run>(tree.child<Run>("run", 0)));
  for (I32 value : {3, -1, 2147483647}) shelf.indexes.pushBackItem(value);
  shelf.files.insertItem(Path("results/run1/signals.mat"));
  shelf.files.insertItem(Path("/var/bench/results/run0.mat"));
  shelf.names.insertItem(String("inputs"));
  shelf.names.insertItem(String("analog outputs"));
}

// The target of every link of a list or set, in order; null for a link whose target is not
// cached (empty, or a placeholder).
template <class C>
std::vector<const Object*> targetsOf(const C& container) {
  std::vector<const Object*> targets;
  for (auto item = container.getBegin(); item != container.getEnd(); ++item) {
    targets.push_back(item->data == item->hook ? item->hook : nullptr);
  }
  return targets;
}

void expectSameTargets(const Shelf& read, const Shelf& written) {
  EXPECT_EQ(targetsOf(read.signalBlocks), targetsOf(written.signalBlocks));
  EXPECT_EQ(targetsOf(read.measurements), targetsOf(written.measurements));
  EXPECT_EQ(targetsOf(read.runs), targetsOf(written.runs));
  EXPECT_EQ(targetsOf(read.parameters), targetsOf(written.parameters));
  EXPECT_EQ(targetsOf(read.variables), targetsOf(written.variables));
  EXPECT_EQ(targetsOf(read.processingItems), targetsOf(written.processingItems));
  EXPECT_EQ(targetsOf(read.controls), targetsOf(written.controls));
  EXPECT_EQ(targetsOf(read.categories), targetsOf(written.categories));
  EXPECT_EQ(targetsOf(read.measurementControls), targetsOf(written.measurementControls));
  EXPECT_EQ(targetsOf(read.presets), targetsOf(written.presets));
  EXPECT_EQ(targetsOf(read.sessions), targetsOf(written.sessions));
  EXPECT_EQ(targetsOf(read.plugins), targetsOf(written.plugins));
  ASSERT_EQ(read.services.getCount(), written.services.getCount());
  for (Integer i = 0; i < read.services.getCount(); ++i) {
    EXPECT_EQ(read.services.getIterator(i)->getInstance(), written.services.getIterator(i)->getInstance());
  }
}

class CollectionFormats : public ::testing::Test {
 protected:
  CollectionFormats() {
    shelf.parent = &tree;
    (void)shelf.setName(Name("shelf"));
  }

  // Links are written by name, so that they are found again in the tree.
  Status write(const Format& format, const Shelf& written) { return mFiles.write(Instance(&written), format); }
  Status write(const Format& format) { return write(format, shelf); }

  std::unique_ptr<const Object> read(const Format& format) { return mFiles.read(format, &tree); }

  std::string json(const Object& object) {
    String text;
    EXPECT_EQ(object.getDescriptor()->get(Instance(&object), textInstance(text)), STATUS_SUCCESS);
    return str(text);
  }

  LinkedTree tree;
  Shelf shelf;
  FormatRoundTrip mFiles{"shelf.mat"};
};

TEST_F(CollectionFormats, TheShelfHoldsOneFieldOfEveryListAndSetType) {
  std::vector<std::string> types;
  const Descriptor::FieldMap& fields = Shelf::getClassDescriptor()->getFields();
  for (Integer i = 0; i < fields.getCount(); ++i) types.push_back(str(fields.getValueAt(i).type->getClassName()));
  std::vector<std::string> expected;
#define VORN_CONTAINER_NAME(T, name) expected.push_back(name);
  VORN_INFRASTRUCTURE_LISTS(VORN_CONTAINER_NAME)
  VORN_INFRASTRUCTURE_SETS(VORN_CONTAINER_NAME)
#undef VORN_CONTAINER_NAME
  std::sort(types.begin(), types.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(types, expected);
}

TEST_F(CollectionFormats, EveryFormatReadsBackTheSameItemsWithTheLinksOnTheSameObjects) {
  fill(shelf, tree, 2);
  const std::string expected = json(shelf);
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    ASSERT_EQ(write(format), STATUS_SUCCESS);
    const std::unique_ptr<const Object> object = read(format);
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->getDescriptor(), Shelf::getClassDescriptor());
    const Shelf& copy = *static_cast<const Shelf*>(object.get());
    EXPECT_EQ(json(copy), expected);
    expectSameTargets(copy, shelf);
  }
}

// A MAT file stores an array of one structure as the structure, and an empty list as a
// structure without members.
TEST_F(CollectionFormats, OneItemAndNoItemReadBackAsThemselvesInEveryFormat) {
  fill(shelf, tree, 1);
  Shelf empty;
  empty.parent = &tree;
  (void)empty.setName(Name("empty"));
  for (const Shelf* written : {&shelf, &empty}) {
    const std::string expected = json(*written);
    for (const Format& format : kFormats) {
      SCOPED_TRACE(str(written->getName().getFullName()) + " in " + format.name);
      ASSERT_EQ(write(format, *written), STATUS_SUCCESS);
      const std::unique_ptr<const Object> object = read(format);
      ASSERT_NE(object, nullptr);
      const Shelf& copy = *static_cast<const Shelf*>(object.get());
      EXPECT_EQ(json(copy), expected);
      expectSameTargets(copy, *written);
      EXPECT_EQ(copy.services.getCount(), written->services.getCount());
    }
  }
}

TEST_F(CollectionFormats, AForeignJsonReaderSeesTheItemsOfEveryField) {
  fill(shelf, tree, 2);
  ASSERT_EQ(write(kFormats[0]), STATUS_SUCCESS);
  const nlohmann::json document = nlohmann::json::parse(mFiles.text(), nullptr, false);
  ASSERT_FALSE(document.is_discarded()) << mFiles.text();
  const nlohmann::json& fields = document[1]["CollectionShelf"];
  EXPECT_EQ(fields["signalBlocks"], nlohmann::json::array({"root/block0", "root/block1"}));
  EXPECT_EQ(fields["runs"], nlohmann::json::array({"root/run0", "root/run1", "root/run0"}));
  EXPECT_EQ(fields["sessions"], nlohmann::json::array({"root/session0", "root/session1"}));
  EXPECT_EQ(fields["indexes"], nlohmann::json::array({3, -1, 2147483647}));
  EXPECT_EQ(fields["files"], nlohmann::json::array({"/var/bench/results/run0.mat", "results/run1/signals.mat"}));
  EXPECT_EQ(fields["names"], nlohmann::json::array({"analog outputs", "inputs"}));
  ASSERT_TRUE(fields["services"].is_array());
  ASSERT_EQ(fields["services"].size(), 2u);
  EXPECT_EQ(fields["services"][0]["item"]["service"], "service0");
  EXPECT_EQ(fields["services"][1]["item"]["instance"], "root/service1");
}

TEST_F(CollectionFormats, MatioReadsNumbersAsNumbersTextsAsCellsAndLinksAndRecordsAsStructures) {
  fill(shelf, tree, 2);
  ASSERT_EQ(write(kFormats[3]), STATUS_SUCCESS);
  mat_t* file = Mat_Open(mFiles.path().get(), MAT_ACC_RDONLY);
  ASSERT_NE(file, nullptr);
  matvar_t* variable = Mat_VarReadNext(file);
  ASSERT_NE(variable, nullptr);
  ASSERT_EQ(variable->class_type, MAT_C_STRUCT);
  EXPECT_EQ(matChars(Mat_VarGetStructFieldByName(variable, "type__class", 0)), "CollectionShelf");

  matvar_t* indexes = Mat_VarGetStructFieldByName(variable, "indexes", 0);
  ASSERT_NE(indexes, nullptr);
  ASSERT_EQ(indexes->class_type, MAT_C_DOUBLE);
  const size_t count = indexes->nbytes / sizeof(double);
  ASSERT_EQ(count, 3u);
  const auto* values = static_cast<const double*>(indexes->data);
  EXPECT_EQ(values[0], 3.0);
  EXPECT_EQ(values[1], -1.0);
  EXPECT_EQ(values[2], 2147483647.0);

  matvar_t* names = Mat_VarGetStructFieldByName(variable, "names", 0);
  ASSERT_NE(names, nullptr);
  ASSERT_EQ(names->class_type, MAT_C_CELL);
  EXPECT_EQ(matChars(Mat_VarGetCell(names, 0)), "analog outputs");
  EXPECT_EQ(matChars(Mat_VarGetCell(names, 1)), "inputs");
  // A list of links is an array of structures whose "item" is the target's name; a set of
  // records an array of structures of the record's fields.
  matvar_t* blocks = Mat_VarGetStructFieldByName(variable, "signalBlocks", 0);
  ASSERT_NE(blocks, nullptr);
  ASSERT_EQ(blocks->class_type, MAT_C_STRUCT);
  ASSERT_EQ(blocks->dims[0] * blocks->dims[1], 2u);
  EXPECT_EQ(matChars(Mat_VarGetStructFieldByName(blocks, "item", 1)), "root/block1");
  matvar_t* services = Mat_VarGetStructFieldByName(variable, "services", 0);
  ASSERT_NE(services, nullptr);
  ASSERT_EQ(services->class_type, MAT_C_STRUCT);
  ASSERT_EQ(services->dims[0] * services->dims[1], 2u);
  EXPECT_EQ(matChars(Mat_VarGetStructFieldByName(services, "service", 0)), "service0");
  EXPECT_EQ(matChars(Mat_VarGetStructFieldByName(services, "instance", 1)), "root/service1");
  Mat_VarFree(variable);
  Mat_Close(file);
}

}  // namespace
