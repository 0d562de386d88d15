/*
 * Both overloads of optimize work in three phases: reserve and describe, group, then merge. The
 * first two can stop early and leave the list as it was, because nothing is deleted until the
 * third. Hashes only pick a bucket, and a full comparison of identities decides who belongs
 * together. Plain connections go through heap-allocated Candidate objects that the map owns until
 * the end of the run, while exchanger-to-exchanger connections are read directly. The only state
 * that outlives a call is the replaceable hash function.
 */
#include "exchange/connections/ConnectionsOptimizer.h"

#include <atomic>
#include <cstring>
#include <new>
#include <utility>

#include "exchange/connections/ConnectionFactory.h"
#include "platform/base/Hashing.h"
#include "platform/base/Log.h"

namespace Vorn {

namespace {

constexpr const char* kSourcePath = "Common/SimCoreLib/ConnectionsOptimizer";

std::atomic<ConnectionsOptimizer::HashFunction> gHash{nullptr};

// The acquire load pairs with the release store in setHashFunction. Whatever the function returns
// affects only bucketing and so the order of the resulting list: with a constant hash everything
// lands in one bucket and the same sets come out.
Natural hashOf(const void* bytes, MemSize length) {
  const ConnectionsOptimizer::HashFunction hash = gHash.load(std::memory_order_acquire);
  return hash != nullptr ? hash(bytes, length) : Hashing::computeCRC32(bytes, length);
}

// The bytes of values laid end to end, pointers whole: a 64-bit address cut to 32 bits would
// make unlike identities alike more often than the CRC does.
template <class... Values>
Natural hashOfValues(const Values&... values) {
  // The size is the sum of the argument sizes, with no padding between them that could bring
  // indeterminate bytes into the hash. With 64-bit pointers a Candidate hashes 8 + 8 + 8 + 4 + 8 =
  // 36 bytes.
  unsigned char bytes[(sizeof(Values) + ... + 0)];
  unsigned char* at = bytes;
  ((std::memcpy(at, &values, sizeof values), at += sizeof values), ...);
  return hashOf(bytes, sizeof bytes);
}

typedef ConnectionsOptimizer::Candidate Candidate;

// The constructor dereferences connection at once, so the list must hold no null entries. The
// object is built by placement new, which is why it is freed by an explicit destructor call and
// Memory::release, not by delete.
Candidate* newCandidate(Connection* connection) {
  void* const memory = createNew(sizeof(Candidate), 1, "Candidate", kSourcePath, __LINE__);
  return memory != nullptr ? new (memory) Candidate(connection) : nullptr;
}

// Frees the candidates but not the connections they describe. The buckets keep their now dangling
// pointers, so this must be the last use of the map and of any set built from it.
void deleteCandidates(ConnectionsOptimizer::CandidateMap& candidates) {
  for (Integer k = 0; k < candidates.getCount(); ++k) {
    const List<Candidate*>& bucket = candidates.getValueAt(k);
    for (Integer i = 0; i < bucket.getCount(); ++i) {
      bucket[i]->~Candidate();
      Memory::release(bucket[i]);
    }
  }
}

// The bucket of hash in map, made when absent; null when no memory is left.
template <class Map>
typename Map::ValueType* bucketOf(Map& map, Natural hash) {
  const typename Map::Iterator found = map.findItem(hash);
  if (found != map.getEnd()) return &found->value;
  const typename Map::Iterator made = map.insertItem(hash, typename Map::ValueType());
  return made != nullptr ? &made->value : nullptr;
}

// Splits a bucket into sets of like members, each set in list order and the sets in the order
// of their first members. like(a, b) says whether two members belong together.
template <class T, class Like>
bool splitIntoSets(const List<T>& bucket, List<List<T>>& sets, Like like) {
  for (Integer i = 0; i < bucket.getCount(); ++i) {
    List<T>* set = nullptr;
    // sets accumulates over successive calls, so this also scans the sets of earlier buckets; like
    // members have equal hashes and share a bucket, so those do not match. Comparing with the
    // first member is enough because likeness is an equality of identities. A bucket A1, B1, A2
    // gives {A1, A2} and {B1}.
    for (Integer s = 0; s < sets.getCount() && set == nullptr; ++s) {
      if (like(sets[s][0], bucket[i])) set = sets.get(s);
    }
    if (set == nullptr) {
      set = sets.insertItemAt(sets.getCount(), List<T>());
      if (set == nullptr) return false;
    }
    if (set->insertItemAt(set->getCount(), bucket[i]) == nullptr) return false;
  }
  return true;
}

// Enters key -> value, replacing the value of a key entered before (an address reused since).
template <class Map, class Key, class Value>
void record(Map* map, const Key& key, Value value) {
  if (map == nullptr) return;
  const typename Map::Iterator entry = map->insertItem(key, value);
  if (entry != nullptr) entry->value = value;
}

}  // namespace

// The hash starts at 0 and is set in the body, since it needs the members initialized after it.
// Without a modifier, a null class and key 0 are hashed, so such candidates may share a bucket but
// isLike still keeps them apart.
ConnectionsOptimizer::Candidate::Candidate(Connection* connection)
    : hash(0),
      connection(connection),
      modifier(connection->rebuildModifier()),
      from(connection->rebuildDataPointFrom()),
      to(connection->rebuildDataPointTo()),
      group(&connection->mGroup) {
  const Descriptor* const modifierClass = modifier ? modifier->getDescriptor() : nullptr;
  const U32 key = modifier ? modifier->getUniqueKey() : 0;
  hash = hashOfValues(from.instance.descriptor, to.instance.descriptor, modifierClass, key, group);
}

// Descriptors and groups are compared by address, not by content. The test on both modifiers comes
// first because the later terms dereference them; it also makes a candidate without a modifier
// unlike itself, so it ends up in a set of one.
bool ConnectionsOptimizer::Candidate::isLike(const Candidate& other) const {
  return modifier && other.modifier && from.instance.descriptor == other.from.instance.descriptor &&
         to.instance.descriptor == other.to.instance.descriptor &&
         modifier->getDescriptor() == other.modifier->getDescriptor() &&
         modifier->getUniqueKey() == other.modifier->getUniqueKey() && group == other.group;
}

Status ConnectionsOptimizer::createCandidates(const List<Connection*>& list, CandidateMap& candidates) {
  Status status = STATUS_SUCCESS;
  for (Integer i = 0; i < list.getCount(); ++i) {
    Candidate* const candidate = newCandidate(list[i]);
    List<Candidate*>* const bucket = candidate != nullptr ? bucketOf(candidates, candidate->hash) : nullptr;
    // A candidate belongs to the map only once it is in a bucket. One that could not be stored is
    // freed here, since deleteCandidates would not find it.
    if (bucket == nullptr || bucket->insertItemAt(bucket->getCount(), candidate) == nullptr) {
      if (candidate != nullptr) {
        candidate->~Candidate();
        Memory::release(candidate);
      }
      status = STATUS_FAILURE;
    }
  }
  return status;
}

// Needs at least one candidate, and a first one with a modifier. optimize passes sets of two or
// more, which only isLike can form, so both hold. Entry i of the two point lists comes from the
// same connection.
Connection* ConnectionsOptimizer::consolidate(const List<Candidate*>& candidates) {
  List<ConnectionPoint> pointsFrom;
  List<ConnectionPoint> pointsTo;
  if (!pointsFrom.setCapacity(candidates.getCount()) || !pointsTo.setCapacity(candidates.getCount())) return nullptr;
  for (Integer i = 0; i < candidates.getCount(); ++i) {
    pointsFrom.pushBackItem(candidates[i]->from);
    pointsTo.pushBackItem(candidates[i]->to);
  }
  const Candidate& first = *candidates[0];
  return ConnectionFactory::createConsolidatedConnections(pointsFrom, pointsTo, *first.modifier, *first.group);
}

ExchangerToExchangerConnection* ConnectionsOptimizer::consolidate(List<ExchangerToExchangerConnection*>& list) {
  return ConnectionFactory::createConsolidatedExchangerToExchangerConnections(list);
}

void ConnectionsOptimizer::optimize(List<Connection*>& list, Replacements* replacements) {
  CandidateMap candidates;
  List<Connection*> result;
  // Room for the whole result and every replacement first: once members are deleted, nothing
  // may fail.
  if (createCandidates(list, candidates) != STATUS_SUCCESS || !result.setCapacity(list.getCount()) ||
      (replacements != nullptr && !replacements->setCapacity(replacements->getCount() + list.getCount()))) {
    Log::error("ConnectionsOptimizer : no memory to describe %0 connections: none is merged", list.getCount());
    deleteCandidates(candidates);
    return;
  }
  // Every set found first, so that a lack of memory leaves the list untouched.
  List<List<Candidate*>> sets;
  for (Integer k = 0; k < candidates.getCount(); ++k) {
    if (!splitIntoSets(candidates.getValueAt(k), sets,
                       [](const Candidate* a, const Candidate* b) { return a->isLike(*b); })) {
      Log::error("ConnectionsOptimizer : no memory to group %0 connections: none is merged", list.getCount());
      deleteCandidates(candidates);
      return;
    }
  }
  for (Integer s = 0; s < sets.getCount(); ++s) {
    const List<Candidate*>& set = sets[s];
    Connection* const merged = set.getCount() >= 2 ? consolidate(set) : nullptr;
    if (merged == nullptr) {
      for (Integer i = 0; i < set.getCount(); ++i) result.pushBackItem(set[i]->connection);
      continue;
    }
    result.pushBackItem(merged);
    ConnectionGroup& group = *set[0]->group;
    // The members were counted one by one and the merged connection counts once: a set of 5 lowers
    // the count by 4.
    group.mConnectionsCount -= set.getCount() - 1;
    for (Integer i = 0; i < set.getCount(); ++i) {
      // The entry is made before the delete, while the member's pointer is still valid; afterwards
      // the address serves only as a key.
      record(replacements, set[i]->connection, merged);
      delete set[i]->connection;
      set[i]->connection = nullptr;
    }
  }
  deleteCandidates(candidates);
  list = std::move(result);
}

void ConnectionsOptimizer::optimize(List<ExchangerToExchangerConnection*>& list, ExchangerReplacements* replacements) {
  typedef ListMap<unsigned int, List<ExchangerToExchangerConnection*>> BucketMap;
  BucketMap buckets;
  List<List<ExchangerToExchangerConnection*>> sets;
  List<ExchangerToExchangerConnection*> result;
  // described stays true only while every allocation succeeds, and both loops below stop at the
  // first failure. No candidates are owned here, so the early return has nothing to free.
  bool described = result.setCapacity(list.getCount()) &&
                   (replacements == nullptr || replacements->setCapacity(replacements->getCount() + list.getCount()));
  for (Integer i = 0; i < list.getCount() && described; ++i) {
    ExchangerToExchangerConnection* const connection = list[i];
    const Natural hash =
        hashOfValues(connection->getDataType(), &connection->mGroupSender, &connection->mGroupReceiver);
    List<ExchangerToExchangerConnection*>* const bucket = bucketOf(buckets, hash);
    described = bucket != nullptr && bucket->insertItemAt(bucket->getCount(), connection) != nullptr;
  }
  // Must compare the same three things that are hashed above: a field compared but not hashed
  // would only cost time, but one hashed but not compared could split like connections between
  // buckets.
  const auto like = [](const ExchangerToExchangerConnection* a, const ExchangerToExchangerConnection* b) {
    return a->getDataType() == b->getDataType() && &a->mGroupSender == &b->mGroupSender &&
           &a->mGroupReceiver == &b->mGroupReceiver;
  };
  for (Integer k = 0; k < buckets.getCount() && described; ++k) described = splitIntoSets(buckets.getValueAt(k), sets, like);
  if (!described) {
    Log::error("ConnectionsOptimizer : no memory to group %0 exchanger to exchanger connections: none is merged",
               list.getCount());
    return;
  }
  for (Integer s = 0; s < sets.getCount(); ++s) {
    List<ExchangerToExchangerConnection*>& set = sets[s];
    ExchangerToExchangerConnection* const merged = set.getCount() >= 2 ? consolidate(set) : nullptr;
    if (merged == nullptr) {
      for (Integer i = 0; i < set.getCount(); ++i) result.pushBackItem(set[i]);
      continue;
    }
    result.pushBackItem(merged);
    // Each member counts itself out of both groups as it goes.
    for (Integer i = 0; i < set.getCount(); ++i) {
      record(replacements, set[i], merged);
      delete set[i];
    }
  }
  // Reached only after every set has added either its merged connection or its untouched members,
  // so the old list, which still names deleted members, can be replaced as a whole.
  list = std::move(result);
}

void ConnectionsOptimizer::setHashFunction(HashFunction hash) { gHash.store(hash, std::memory_order_release); }

}  // namespace Vorn
