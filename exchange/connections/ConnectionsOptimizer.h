// ConnectionsOptimizer: run once when the simulation starts, it replaces every set of like
// connections of a list (same source and destination types, same modifier class and key, same
// group) by one consolidated connection that moves all their values in one call, and every set
// of exchanger-to-exchanger connections of one data type, sender group and receiver group by
// one consolidated exchanger-to-exchanger connection.
//
// A connection is described by its rebuilt ends and modifier (Candidate). Candidates are
// bucketed by the CRC-32 of their identity (the descriptors, the modifier's key and the group,
// pointers hashed whole) and, inside a bucket, grouped by the identity itself: two unlike
// connections whose CRCs collide are never merged. The new list holds one connection per set,
// buckets in ascending key order and the sets of a bucket in the order of their first member;
// a set of one, and a set for which the factory has no consolidated creator, keep their
// connections unchanged, in their order. The merged members are destroyed; the caller learns
// which connection replaced each of them.
//
// Runs on the thread that starts the simulation, before any stepping thread reads the lists.
#pragma once

#include "exchange/connections/Connection.h"
#include "framework/system/LessThan.h"
#include "framework/system/ListMap.h"

namespace Vorn {

class ConnectionsOptimizer {
 public:
  // One connection as the optimizer sees it.
  class Candidate {
   public:
    // The connection's rebuilt modifier, source and destination (asked in this order), its
    // group, and the hash of that identity.
    explicit Candidate(Connection* connection);

    // The same types, modifier class and key, and group; never for a candidate whose modifier
    // could not be rebuilt.
    bool isLike(const Candidate& other) const;

    Natural hash;
    Connection* connection;
    SharedPtr<Modifiers::Modifier> modifier;
    ConnectionPoint from;
    ConnectionPoint to;
    ConnectionGroup* group;
  };

  typedef ListMap<unsigned int, List<Candidate*>> CandidateMap;
  // For each merged member, by its former address (the member itself is destroyed), the
  // connection that does its work now.
  typedef ListMap<const Connection*, Connection*, LessThan<const Connection*>> Replacements;
  typedef ListMap<const ExchangerToExchangerConnection*, ExchangerToExchangerConnection*,
                  LessThan<const ExchangerToExchangerConnection*>>
      ExchangerReplacements;

  // Rewrites list; the group counts follow (a merged set counts once). With replacements, the
  // merged members are entered there. When memory runs out before anything is merged the list
  // stays as it was.
  static void optimize(List<Connection*>& list, Replacements* replacements = nullptr);
  static void optimize(List<ExchangerToExchangerConnection*>& list, ExchangerReplacements* replacements = nullptr);

  // One candidate per connection, in list order, appended to the list of its hash; -1 when a
  // candidate could not be made (the others are kept in candidates).
  static Status createCandidates(const List<Connection*>& list, CandidateMap& candidates);
  // The consolidated connection of like candidates (their ends in order, the first one's
  // modifier and group); null when the factory makes none.
  static Connection* consolidate(const List<Candidate*>& candidates);
  // The consolidated exchanger-to-exchanger connection of list; null when the factory makes none.
  static ExchangerToExchangerConnection* consolidate(List<ExchangerToExchangerConnection*>& list);

  // Test hook: the hash of the identity bytes (CRC-32 when null), to force collisions.
  typedef Natural (*HashFunction)(const void* bytes, MemSize length);
  static void setHashFunction(HashFunction hash);
};

}  // namespace Vorn
