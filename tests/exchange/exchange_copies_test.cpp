// Copies through the exchange types' descriptors, and the copies they refuse: shared modifiers
// and object handles, translators that name the same data-point nodes, connection records whose
// definitions keep a modifier on both sides, shared-memory clients that map the same pages, and
// managers that are never copied.
#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

#include "exchange/DriverInterface.h"
#include "framework/collections/ListDescriptor.h"
#include "framework/collections/UniquePtrDescriptor.h"
#include "framework/pointers/ObjectPtrLocal.h"
#include "tests/exchange/exchange_reflected_samples.h"
#include "tests/support/link_rings.h"
#include "tests/support/test_support.h"

namespace {

using namespace VornTest;

// A manager never copies: it owns exchangers, connections, threads and queues.
static_assert(!std::is_copy_assignable_v<SyncExchangerManager>);
// Assignment and construction are separate traits, so both are asserted; giving either class one
// of them back stops the build before a test runs.
static_assert(!std::is_copy_constructible_v<SyncExchangerManager>);
static_assert(!std::is_copy_assignable_v<DriverInterfaceManager>);
static_assert(!std::is_copy_constructible_v<DriverInterfaceManager>);

// Reads the count straight from the object's control block, so a test can tell a shared object
// from a copied one. The locals a test holds count too, and expected numbers must include them.
int references(Vorn::RefCounted& counted) { return counted.getRefCountedData()->mReferenceCount; }

// Copies the way generic code does, through the type's descriptor and not its assignment operator.
// Both instances carry the same descriptor, so the set sees two values of one type. Passing one
// object as both arguments is allowed, and the tests use it for self-copies.
template <class T>
Status copyOnto(T& target, const T& source) {
  return DescriptorHelper<T>::getDescriptor()->set(Instance(&target, DescriptorHelper<T>::getDescriptor()),
                                                  Instance(&source, DescriptorHelper<T>::getDescriptor()));
}

// Every type copies from an instance of its own, but the definition (it owns its modifier) and
// the manager (it owns exchangers, connections, threads and queues).
TEST(ExchangeCopies, EachTypeCopiesFromAnInstanceOfItsOwnButTheOwnersOfResources) {
  // One tree serves every sample. It is declared outside the loop so that it outlives each pair of
  // instances, which go at the end of their turn.
  SampleTree tree;
  for (const ReflectedType& each : kReflectedTypes) {
    SCOPED_TRACE(each.name);
    const Made source(each);
    source.fill(tree);
    const std::string written = source.json();
    const Made target(each);
    // Taken before the copy, so that a refused set can be shown to have left the target as it was
    // and not half written.
    const std::string fresh = target.json();
    const std::string name = each.name;
    if (name == "ConnectionDefinition" || name == "SyncExchangerManager") {
      EXPECT_EQ(target.descriptor()->set(target.instance(), source.instance()), STATUS_FAILURE);
      EXPECT_EQ(target.json(), fresh);
    } else {
      {
        LogCapture log;  // two objects of one name: the copy is not registered in the tree
        EXPECT_EQ(target.descriptor()->set(target.instance(), source.instance()), STATUS_SUCCESS);
      }
      EXPECT_EQ(target.json(), written);
    }
    // Neither a copy nor a refusal may change the source. A copy that moved an owned part out of
    // it would show up here.
    EXPECT_EQ(source.json(), written);
    // A self-copy follows the same rule as a copy from another instance: the two owners refuse it
    // too, and do not treat it as a harmless no-op.
    EXPECT_EQ(source.descriptor()->set(source.instance(), source.instance()),
              name == "ConnectionDefinition" || name == "SyncExchangerManager" ? STATUS_FAILURE : STATUS_SUCCESS);
    EXPECT_EQ(source.json(), written);
  }
}

TEST(ExchangeCopies, AConfigurationCopyCallsWhatTheSourcesCallbackCalls) {
  int calls = 0;
  // Holds a pointer to the test's counter and not a count, so a call through any delegate bound to
  // it is seen in calls. The delegate gets the address of this local, which has to outlive both
  // configurations' use of it.
  struct Counter {
    int* calls;
    Status call() {
      ++*calls;
      return STATUS_SUCCESS;
    }
  } counter{&calls};
  Vorn::SyncExchangerConfig source;
  source.isValid = true;
  source.configFile = Path("configs/peer.cfg");
  source.setPropertyTreeFieldChangedCallback(Delegate<Status()>(&counter, &Counter::call));
  Vorn::SyncExchangerConfig target;
  ASSERT_EQ(copyOnto(target, source), STATUS_SUCCESS);
  EXPECT_TRUE(target.isValid);
  EXPECT_EQ(textOf(target.configFile), "configs/peer.cfg");
  // Asserted before the call below, as an unbound delegate has nothing to run. The call goes
  // through the target's delegate, so calls reaching 1 shows that the binding itself was copied.
  ASSERT_TRUE(static_cast<bool>(target.mPropertyModifierFieldChanged));
  EXPECT_EQ(target.mPropertyModifierFieldChanged(), STATUS_SUCCESS);
  EXPECT_EQ(calls, 1);
}

TEST(ExchangeCopies, AModifierListSharesItsModifiersInOrderAndASelfCopyChangesNothing) {
  using namespace Vorn::Modifiers;
  Vorn::SharedPtr<Modifier> scale(newScale(2.0));
  Vorn::SharedPtr<Modifier> copy(new Copy());
  ModifierList source;
  source.insert(scale);
  source.insert(copy);
  ModifierList target;
  // The target starts with an item of its own, so the copy has to replace its contents; appending
  // would give three items, not two.
  Vorn::SharedPtr<Modifier> replaced(new None());
  target.insert(replaced);
  // Two references: the local pointer and the target list. The copy must drop the second, which
  // leaves 1.
  ASSERT_EQ(references(*replaced), 2);

  ASSERT_EQ(copyOnto(target, source), STATUS_SUCCESS);
  ASSERT_EQ(target.mItems.getCount(), 2);
  EXPECT_EQ(target.mItems[0].get(), scale.get());
  EXPECT_EQ(target.mItems[1].get(), copy.get());
  // Three references: the local pointer, the source list and the target list. A deep copy would
  // have left 2 here.
  EXPECT_EQ(references(*scale), 3);
  EXPECT_EQ(references(*copy), 3);
  EXPECT_EQ(references(*replaced), 1) << "the target's old item released";

  // A set that cleared the target before reading the source would empty the list here. The count
  // staying at 3 shows that no reference was lost or added on the way.
  ASSERT_EQ(copyOnto(target, target), STATUS_SUCCESS);
  ASSERT_EQ(target.mItems.getCount(), 2);
  EXPECT_EQ(target.mItems[0].get(), scale.get());
  EXPECT_EQ(references(*scale), 3);
  // Each list keeps its own count block.
  EXPECT_NE(target.getRefCountedData().get(), source.getRefCountedData().get());
}

class CountedLocal : public ObjectPtrLocal {
 public:
  // The counter belongs to the test and must outlive this object, since the destructor writes to
  // it.
  CountedLocal(const Object* object, int* destroyed) : ObjectPtrLocal(object), mDestroyed(destroyed) {}
  ~CountedLocal() override { ++*mDestroyed; }

 private:
  int* mDestroyed;
};

TEST(ExchangeCopies, ObjectHandlesShareOneInterfaceAndTheLastDeleteDestroysIt) {
  SampleTree tree;
  // A link is emptied when its object is deleted, so this one tells at the end whether the target
  // object survived its handles.
  const Link<Object> watch(tree.target);
  int destroyed = 0;
  const Descriptor* const d = reflectedType("ObjectPtr")->descriptor();
  // Both handles are made by the descriptor, so they must go back through its deleteInstance; they
  // do not end with the scope.
  auto* first = static_cast<ObjectPtr*>(d->createInstance());
  auto* second = static_cast<ObjectPtr*>(d->createInstance());
  *first = ObjectPtr(new CountedLocal(tree.target, &destroyed));
  ASSERT_EQ(d->set(Instance(second, d), Instance(first, d)), STATUS_SUCCESS);
  EXPECT_EQ(second->ptrInterface.get(), first->ptrInterface.get());
  EXPECT_EQ(second->ptrInterface->getLocalReference(), tree.target);
  // One reference from each handle. The self-copy below must leave it at 2: releasing the old
  // interface before taking the new one could destroy it in between.
  EXPECT_EQ(references(*first->ptrInterface), 2);
  ASSERT_EQ(d->set(Instance(second, d), Instance(second, d)), STATUS_SUCCESS);
  EXPECT_EQ(references(*first->ptrInterface), 2);

  // Drops the count from 2 to 1, so the interface stays and the second handle still works. From
  // here on first must not be used.
  d->deleteInstance(first);
  EXPECT_EQ(destroyed, 0);
  EXPECT_TRUE(static_cast<bool>(*second));
  d->deleteInstance(second);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(watch.get(), tree.target) << "the object outlives its handles";
}

TEST(ExchangeCopies, ADataPointNodeCopiesItsIdentityAndSharesItsHandler) {
  SampleTree tree;
  Vorn::DataPointTranslator source(String("Gain/p"), ObjectPtr(tree.target), String("in"));
  // The constructor takes the id, the handler and the direction, but not the type, so it is set
  // apart to show that the copy carries it as well.
  source.type = "parameter";
  Vorn::DataPointTranslator target;
  ASSERT_EQ(copyOnto(target, source), STATUS_SUCCESS);
  EXPECT_EQ(textOf(target.id), "Gain/p");
  EXPECT_EQ(textOf(target.direction), "in");
  EXPECT_EQ(textOf(target.type), "parameter");
  EXPECT_EQ(target.handler.ptrInterface.get(), source.handler.ptrInterface.get());
  ASSERT_EQ(copyOnto(target, target), STATUS_SUCCESS);
  EXPECT_EQ(textOf(target.id), "Gain/p");
  // One reference from the source's handler and one from the target's, with none left over from
  // the copy or the self-copy.
  EXPECT_EQ(references(*source.handler.ptrInterface), 2);
}

// A translator copy names the nodes of its source, one back-link each, and owns none: each
// translator deletes only the nodes it made.
template <class Translator>
void expectSharedNodes() {
  SampleTree tree;
  auto* source = tree.createChildObject<Translator>(Name("source"));
  Vorn::DataPointTranslator* a =
      Vorn::DataPointTranslatorsInternal::create(*source, source->children, String("a"), ObjectPtr(source), String("in"));
  Vorn::DataPointTranslator* b =
      Vorn::DataPointTranslatorsInternal::create(*source, source->children, String("b"), ObjectPtr(source), String("out"));
  // One link names the node so far, the one in the source's children. The later ring lengths are
  // counted from this base.
  ASSERT_EQ(ringLength(a), 1);

  auto* target = tree.createChildObject<Translator>(Name("assigned"));
  // Gives the target a node that it made itself. The copy then has two duties: to name the
  // source's nodes, and to delete this one, which nothing names any more.
  Vorn::DataPointTranslator* own =
      Vorn::DataPointTranslatorsInternal::create(*target, target->children, String("own"), ObjectPtr(target), String("in"));
  Link<Vorn::DataPointTranslator> watch(own);
  ASSERT_EQ(copyOnto(*target, *source), STATUS_SUCCESS);
  ASSERT_EQ(target->children.getCount(), 2);
  EXPECT_EQ(Vorn::DataPointTranslatorsInternal::find(target->children, String("a")), a);
  EXPECT_EQ(Vorn::DataPointTranslatorsInternal::find(target->children, String("b")), b);
  EXPECT_EQ(Vorn::DataPointTranslatorsInternal::find(target->children, String("own")), nullptr);
  EXPECT_EQ(watch.get(), nullptr) << "the node the target made and no longer names is gone";
  // The source's link and the target's. Self-copies on either side must keep it at 2, neither
  // adding a link nor deleting nodes that the list is about to name again.
  EXPECT_EQ(ringLength(a), 2);
  EXPECT_EQ(ringLength(b), 2);

  ASSERT_EQ(copyOnto(*target, *target), STATUS_SUCCESS);
  EXPECT_EQ(ringLength(a), 2);
  ASSERT_EQ(copyOnto(*source, *source), STATUS_SUCCESS);
  EXPECT_EQ(ringLength(a), 2);
  EXPECT_EQ(source->children.getCount(), 2);

  // The copy goes first: the nodes stay with their maker.
  tree.deleteObject(target);
  EXPECT_EQ(ringLength(a), 1);
  EXPECT_EQ(Vorn::DataPointTranslatorsInternal::find(source->children, String("a")), a);

  // The maker goes first: its copy's links are left empty, nothing is deleted twice.
  auto* copy = tree.createChildObject<Translator>(Name("copy"));
  ASSERT_EQ(copyOnto(*copy, *source), STATUS_SUCCESS);
  Link<Vorn::DataPointTranslator> watchA(a);
  tree.deleteObject(source);
  EXPECT_EQ(watchA.get(), nullptr);
  // The copy's link to the node was emptied when its maker went, so the lookup has to cope with
  // empty links and report nothing found.
  EXPECT_EQ(Vorn::DataPointTranslatorsInternal::find(copy->children, String("a")), nullptr);
  tree.deleteObject(copy);
}

TEST(ExchangeCopies, ATranslatorCopyNamesTheSameNodesAndOwnsNone) {
  {
    // Both instantiations fail at the same lines of the template, so the trace tells which
    // translator was at work.
    SCOPED_TRACE("SyncExchangerManagerTranslator");
    expectSharedNodes<SyncExchangerManagerTranslator>();
  }
  {
    SCOPED_TRACE("Vorn::SyncExchangerTranslator");
    expectSharedNodes<Vorn::SyncExchangerTranslator>();
  }
}

TEST(ExchangeCopies, ARecordCopyLeavesAModifierOnBothSides) {
  SampleTree tree;
  const Made source(*reflectedType("SyncExchangerConnections"));
  source.fill(tree);
  const Made target(*reflectedType("SyncExchangerConnections"));
  // An output already in the target, with a modifier of its own, must be replaced by the copy and
  // not kept beside the source's.
  target.as<SyncExchangerConnections>().outputs.pushBackItem(definition("old", "old", newScale(9.0)));
  ASSERT_EQ(target.descriptor()->set(target.instance(), source.instance()), STATUS_SUCCESS);
  EXPECT_EQ(target.json(), source.json());
  const auto& from = source.as<SyncExchangerConnections>();
  const auto& to = target.as<SyncExchangerConnections>();
  ASSERT_EQ(to.inputs.getCount(), 2);
  ASSERT_TRUE(from.inputs[0].modifier);
  ASSERT_TRUE(to.inputs[0].modifier);
  // Different addresses mean that each record owns a modifier. The asserts around it show that the
  // source kept its own, where moving the pointer would have left it empty.
  EXPECT_NE(to.inputs[0].modifier.get(), from.inputs[0].modifier.get());
  // The sample's second input has no modifier, and an empty pointer stays empty in the copy.
  EXPECT_FALSE(to.inputs[1].modifier);
  ASSERT_TRUE(from.outputs[0].modifier);
  ASSERT_TRUE(to.outputs[0].modifier);
  // The duplicate keeps the concrete class of the modifier; it is not reduced to the base type
  // that the pointer is declared with.
  EXPECT_EQ(to.outputs[0].modifier->getDescriptor(), Vorn::Modifiers::Threshold::getClassDescriptor());

  // A list of records set from another list through its descriptor: the same.
  typedef List<SyncExchangerConnections> Records;
  const Descriptor* const list = DescriptorHelper<Records>::getDescriptor();
  Records records;
  records.pushBackItem(from);
  Records copied;
  ASSERT_EQ(list->set(Instance(&copied, list), Instance(&records, list)), STATUS_SUCCESS);
  ASSERT_EQ(copied.getCount(), 1);
  ASSERT_TRUE(records[0].inputs[0].modifier);
  ASSERT_TRUE(copied[0].inputs[0].modifier);
  EXPECT_NE(copied[0].inputs[0].modifier.get(), records[0].inputs[0].modifier.get());
  // This record has been copied twice, from the sample into records and from there into copied,
  // and still gives the sample's text.
  EXPECT_EQ(jsonOf(Instance(&copied[0])), source.json());
}

TEST(ExchangeCopies, AClientCopyTakesTheObjectPartAndThePointers) {
  SampleTree tree;
  BaseLocalMemoryExchanger::ExchangerClient source;
  source.parent = &tree;
  ASSERT_EQ(source.setName(Name("client")), STATUS_SUCCESS);
  // These two addresses are mere markers. The objects behind them are not of the types cast to, so
  // the test compares the pointers and never follows them.
  source.mManager = reinterpret_cast<SyncExchangerManager*>(&tree);
  source.mLocalExchanger = reinterpret_cast<BaseLocalMemoryExchanger*>(&source);
  BaseLocalMemoryExchanger::ExchangerClient target;
  ASSERT_EQ(copyOnto(target, source), STATUS_SUCCESS);
  EXPECT_EQ(target.mManager, source.mManager);
  EXPECT_EQ(target.mLocalExchanger, source.mLocalExchanger);
  EXPECT_EQ(target.getParent(), &tree);
  EXPECT_EQ(textOf(target.getName().getFullName()), textOf(source.getName().getFullName()));
}

// A page the master made, the way the slave's client finds it by its connection data.
class MasterPage {
 public:
  // A failure to create the memory is kept in created, as a constructor returns no status. Tests
  // must check it before they use the page.
  MasterPage() : id(Guid::getNew()) {
    memory.createName(id);
    created = memory.doCreate(BaseSharedMemoryExchanger::ExchangedData::PAGE_SIZE) == STATUS_SUCCESS;
  }
  // Builds the two strings a client looks a data point up by: the page's id as text, then the byte
  // offset into the page. With offset 8 the client's pointer lies 8 bytes past the start of its
  // mapping, which is the second double.
  List<String> connectionData(int offset) const {
    List<String> data;
    String text;
    (void)valueToString(id, text);
    data.pushBackItem(text);
    data.pushBackItem(String::format("%0", offset));
    return data;
  }
  Guid id;
  SharedMemoryPosix memory;
  bool created = false;
};

TEST(ExchangeCopies, ASharedMemoryClientCopyMapsTheSamePagesAndClosesOnlyItsOwn) {
  MasterPage first;
  MasterPage second;
  MasterPage stale;
  ASSERT_TRUE(first.created && second.created && stale.created);
  // On the heap, so that it can be deleted while the target still uses its own mappings.
  auto* source = new BaseSharedMemoryExchanger::ExchangerClient();
  auto* a = static_cast<double*>(source->getExchangedDataPointFor(first.connectionData(8), sizeof(double)));
  auto* b = static_cast<double*>(source->getExchangedDataPointFor(second.connectionData(0), sizeof(double)));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);

  BaseSharedMemoryExchanger::ExchangerClient target;
  // Opens a page in the target that the source does not know. The copy must merge into the
  // target's pages and not replace them: first and second from the source plus stale make the
  // three expected below.
  ASSERT_NE(target.getExchangedDataPointFor(stale.connectionData(0), sizeof(double)), nullptr);
  ASSERT_EQ(copyOnto(target, *source), STATUS_SUCCESS);
  ASSERT_EQ(target.mPages.size(), 3u);
  EXPECT_EQ(target.mPages.count(stale.id), 1u) << "a connection may still use the target's own page";
  ASSERT_EQ(target.mPages.count(first.id), 1u);
  // Finds the same double as a, 8 bytes into the page, but through the target's mapping. The
  // addresses differ while a write through one is read through the other.
  auto* seen = reinterpret_cast<double*>(static_cast<char*>(target.mPages.at(first.id)->memory.getBuffer()) + 8);
  EXPECT_NE(seen, a) << "a mapping of its own";
  *a = 1.5;
  EXPECT_EQ(*seen, 1.5);

  // The source goes: the copy's mappings stay valid, and the master still sees them.
  delete source;
  *seen = -2.25;
  // Read through the master's own mapping, a third view of the page. Since the source's mappings
  // are closed by now, a and b must not be touched any more.
  double master = 0.0;
  std::memcpy(&master, static_cast<char*>(first.memory.getBuffer()) + 8, sizeof master);
  EXPECT_EQ(master, -2.25);

  // The self-copy must not close and reopen pages, because seen still points into a mapping handed
  // out earlier.
  ASSERT_EQ(copyOnto(target, target), STATUS_SUCCESS);
  EXPECT_EQ(target.mPages.size(), 3u);
  EXPECT_EQ(*seen, -2.25);
}

// ---- managers ----

class DerivedManager : public SyncExchangerManager {};

TEST(ExchangeManagerCopies, AManagerIsSetFromNoManagerAndFromTextByTheFamilysRule) {
  SampleTree tree;
  SyncExchangerManager target;
  target.parent = &tree;
  ASSERT_EQ(target.setName(Name("managerA")), STATUS_SUCCESS);
  SyncExchangerManager source;
  source.parent = &tree;
  ASSERT_EQ(source.setName(Name("source")), STATUS_SUCCESS);
  // Has neither parent nor name, like the unnamed manager further down, so the texts of the two
  // can be compared directly.
  DerivedManager derived;
  const Descriptor* const d = SyncExchangerManager::getClassDescriptor();
  const std::string targetJson = jsonOf(Instance(&target));
  const std::string sourceJson = jsonOf(Instance(&source));

  EXPECT_EQ(d->set(Instance(&target), Instance(&source)), STATUS_FAILURE);
  // The derived object is presented as its base, with the base's descriptor, so the refusal cannot
  // rest on a mismatch of types.
  EXPECT_EQ(d->set(Instance(&target), Instance(static_cast<SyncExchangerManager*>(&derived), d)), STATUS_FAILURE);
  EXPECT_EQ(d->set(Instance(&target), Instance(&target)), STATUS_FAILURE);
  EXPECT_EQ(jsonOf(Instance(&target)), targetJson);
  EXPECT_EQ(jsonOf(Instance(&source)), sourceJson);

  // Empty text counts as nothing to decode: the set succeeds and the manager keeps its name and
  // fields.
  EXPECT_EQ(d->set(Instance(&target), stringInstance(String())), STATUS_SUCCESS);
  EXPECT_EQ(jsonOf(Instance(&target)), targetJson);
  {
    LogCapture log;
    // An unfinished object fails to decode. The log is captured around it, and the target's text
    // must be unchanged afterwards.
    EXPECT_EQ(d->set(Instance(&target), stringInstance(String("{"))), STATUS_FAILURE);
  }
  EXPECT_EQ(jsonOf(Instance(&target)), targetJson);
  // The text of a manager decodes into it as into any object.
  SyncExchangerManager unnamed;
  // Copying a manager is refused, yet its text is accepted, because decoding fills in the written
  // fields and hands over none of the resources the source owns. DerivedManager declares no
  // descriptor, so its text is that of its base class.
  EXPECT_EQ(d->set(Instance(&unnamed), stringInstance(String(jsonOf(Instance(&derived)).c_str()))), STATUS_SUCCESS);
  EXPECT_EQ(jsonOf(Instance(&unnamed)), jsonOf(Instance(&derived)));
}

}  // namespace
