// The boss of a host and the assignment of card pairs to the connections between hosts.
#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "links/ohci/ohci_medium_maps.h"
#include "rtcore/node_map.h"
#include "rtcore/print.h"
#include "rtcore/status_words.h"

OhciBossEntry bossMap[OHCI_MAX_BOSSES];
int nbBosses = 0;

namespace {

constexpr uint8_t kSends = 1, kReceives = 2, kSendAssigned = 4, kReceiveAssigned = 8;

bool sendOpen(const OhciConnEntry& c) { return (c.flags & kSends) != 0 && (c.flags & kSendAssigned) == 0; }
bool receiveOpen(const OhciConnEntry& c) { return (c.flags & kReceives) != 0 && (c.flags & kReceiveAssigned) == 0; }
// Complete when every direction it has is assigned.
bool complete(const OhciConnEntry& c) { return !sendOpen(c) && !receiveOpen(c); }

OhciCardRec& cardOf(int boss, int card) { return bossMap[boss].cards.cards[card]; }
int cardCount(int boss) { return bossMap[boss].cards.count; }
int recordCount(int boss) { return OhciSubsysCount(bossMap[boss].subsysMap); }
OhciSubsysRec* record(int boss, int index) { return OhciSubsysAt(bossMap[boss].subsysMap, index); }

// The maps come from other hosts: their counts must be within the records before any walk.
bool mapsValid() {
  if (nbBosses < 0 || nbBosses > OHCI_MAX_BOSSES) return false;
  for (int b = 0; b < nbBosses; ++b) {
    const OhciBossEntry& entry = bossMap[b];
    if (entry.cards.count > OHCI_MAP_CARDS || entry.subsysMap == nullptr || entry.subsysMapSize < 1) return false;
    for (int c = 0; c < entry.cards.count; ++c) {
      if (entry.cards.cards[c].remoteCount > OHCI_MAP_ENTRIES) return false;
    }
    const int records = entry.subsysMap[0];
    if (records > OHCI_MAP_RECORDS || 1 + sizeof(OhciSubsysRec) * static_cast<uint32_t>(records) > entry.subsysMapSize) {
      return false;
    }
    for (int r = 0; r < records; ++r) {
      if (record(b, r)->connCount > OHCI_MAP_CONNECTIONS) return false;
    }
  }
  return true;
}

struct Match {
  int x = -1, y = -1, k = -1, l = -1;  // records of A and B, their connection entries
};

// The first incomplete connection between hosts a and b.
bool firstIncomplete(int a, int b, Match* match) {
  for (int x = 0; x < recordCount(a); ++x) {
    OhciSubsysRec* X = record(a, x);
    for (int y = 0; y < recordCount(b); ++y) {
      OhciSubsysRec* Y = record(b, y);
      for (int k = 0; k < X->connCount; ++k) {
        if (complete(X->conns[k]) || X->conns[k].peer != Y->node) continue;
        for (int l = 0; l < Y->connCount; ++l) {
          if (complete(Y->conns[l]) || Y->conns[l].peer != X->node) continue;
          *match = {x, y, k, l};
          return true;
        }
      }
    }
  }
  return false;
}

// One direction over (card a of A, card b of B): Y -> X is Y's send and X's receive, X -> Y the
// mirror. Both ends' cards go to their subsystems.
void assignDirection(int a, int b, const Match& m, int cardA, int cardB, bool yToX) {
  OhciSubsysRec* X = record(a, m.x);
  OhciSubsysRec* Y = record(b, m.y);
  cardOf(b, cardB).assignedTo = Y->node;
  cardOf(a, cardA).assignedTo = X->node;
  OhciConnEntry& yc = Y->conns[m.l];
  OhciConnEntry& xc = X->conns[m.k];
  OhciConnEntry& sender = yToX ? yc : xc;
  OhciConnEntry& receiver = yToX ? xc : yc;
  const int senderCard = yToX ? cardB : cardA, receiverCard = yToX ? cardA : cardB;
  sender.flags |= kSendAssigned;
  sender.localSendCard = static_cast<uint8_t>(senderCard);
  sender.remSendCard = static_cast<uint8_t>(receiverCard);
  receiver.flags |= kReceiveAssigned;
  receiver.localRecvCard = static_cast<uint8_t>(receiverCard);
  receiver.remRecvCard = static_cast<uint8_t>(senderCard);
}
void assignYToX(int a, int b, const Match& m, int cardA, int cardB) { assignDirection(a, b, m, cardA, cardB, true); }
void assignXToY(int a, int b, const Match& m, int cardA, int cardB) { assignDirection(a, b, m, cardA, cardB, false); }

// Both directions of the first incomplete connection, each over its own pair of cards.
int assignDirections(const char* who, int a, int b, int sendA, int sendB, int recvA, int recvB) {
  Match m;
  if (!firstIncomplete(a, b, &m)) {
    VORN_INFO(VORN_LEVEL_DEBUG_RUN, "%s: no unassigned connection between IPs %s and %s", who,
              OhciDotted(bossMap[a].ipAddress).text, OhciDotted(bossMap[b].ipAddress).text);
    return 22;
  }
  const OhciConnEntry& yc = record(b, m.y)->conns[m.l];
  const int x = record(a, m.x)->node, y = record(b, m.y)->node;
  const bool ySends = sendOpen(yc), yReceives = receiveOpen(yc);
  if (ySends) {
    assignYToX(a, b, m, sendA, sendB);
    VORN_INFO(VORN_LEVEL_DEBUG_RUN, "%s: log node %d card # %d sending to log node %d card # %d", who, y, sendB, x, sendA);
  }
  if (yReceives) {
    assignXToY(a, b, m, recvA, recvB);
    VORN_INFO(VORN_LEVEL_DEBUG_RUN, "%s: log node %d card # %d receiving from log node %d card # %d", who, y, recvB, x,
              recvA);
  }
  return 0;
}

// The card of `boss` with at least one entry, assigned to `owner` (0: free), that has an entry
// for `remoteBoss` naming `remoteCard` (-1: any card whose assignedTo is `remoteOwner`, -2 free).
int findCard(int boss, uint8_t owner, int remoteBoss, int remoteCard, uint8_t remoteOwner, int* remoteOut) {
  for (int c = 0; c < cardCount(boss); ++c) {
    const OhciCardRec& card = cardOf(boss, c);
    if (card.remoteCount == 0 || card.assignedTo != owner) continue;
    for (int e = 0; e < card.remoteCount; ++e) {
      const OhciRemoteCardEntry& entry = card.entries[e];
      if (entry.ipAddress != bossMap[remoteBoss].ipAddress || entry.cardNumber >= cardCount(remoteBoss)) continue;
      if (remoteCard >= 0 ? entry.cardNumber == remoteCard
                          : cardOf(remoteBoss, entry.cardNumber).assignedTo == remoteOwner) {
        if (remoteOut != nullptr) *remoteOut = entry.cardNumber;
        return c;
      }
    }
  }
  return -1;
}

struct HostCounts {
  int connections = 0;
  int directions = 0;
};

HostCounts unassigned(int boss) {
  HostCounts counts;
  for (int r = 0; r < recordCount(boss); ++r) {
    const OhciSubsysRec* rec = record(boss, r);
    for (int k = 0; k < rec->connCount; ++k) {
      const int open = (sendOpen(rec->conns[k]) ? 1 : 0) + (receiveOpen(rec->conns[k]) ? 1 : 0);
      counts.directions += open;
      counts.connections += open > 0 ? 1 : 0;
    }
  }
  return counts;
}

// Card c of `boss` towards `remote` under the bus limit: the remote card of the pair, or -1.
int availableTowards(int boss, int c, int remote, int limit) {
  const OhciCardRec& card = cardOf(boss, c);
  if (card.remoteCount > limit || card.assignedTo != 0) return -1;
  for (int e = 0; e < card.remoteCount; ++e) {
    const OhciRemoteCardEntry& entry = card.entries[e];
    if (entry.ipAddress == bossMap[remote].ipAddress && entry.cardNumber < cardCount(remote) &&
        cardOf(remote, entry.cardNumber).assignedTo == 0) {
      return entry.cardNumber;
    }
  }
  return -1;
}

struct Candidates {
  int firstLocal = -1, firstRemote = -1, secondLocal = -1, secondRemote = -1;
};

// Counts the cards of `boss` available towards `remote`; the first two pairs become candidates.
int countAvailable(int boss, int remote, int limit, Candidates* candidates, int* maxBus) {
  int free = 0;
  *maxBus = 0;
  for (int c = 0; c < cardCount(boss); ++c) {
    if (cardOf(boss, c).remoteCount > *maxBus) *maxBus = cardOf(boss, c).remoteCount;
    const int remoteCard = availableTowards(boss, c, remote, limit);
    if (remoteCard < 0) continue;
    ++free;
    VORN_INFO(VORN_LEVEL_DEBUG_ALL,
              "AssignOhciCards: available: card # %d on IP %s connected to card # %d on IP %s (%d cards on FW bus)", c,
              OhciDotted(bossMap[boss].ipAddress).text, remoteCard, OhciDotted(bossMap[remote].ipAddress).text,
              cardOf(boss, c).remoteCount);
    if (candidates == nullptr) continue;
    if (free == 1) {
      candidates->firstLocal = c;
      candidates->firstRemote = remoteCard;
      VORN_INFO(VORN_LEVEL_DEBUG_ALL, "AssignOhciCards: candidates, card %d on IP %s connected to card %d on IP %s", c,
                OhciDotted(bossMap[boss].ipAddress).text, remoteCard, OhciDotted(bossMap[remote].ipAddress).text);
    } else if (free == 2) {
      candidates->secondLocal = c;
      candidates->secondRemote = remoteCard;
      VORN_INFO(VORN_LEVEL_DEBUG_ALL, "AssignOhciCards: second candidates, card %d on IP %s connected to card %d on IP %s",
                c, OhciDotted(bossMap[boss].ipAddress).text, remoteCard, OhciDotted(bossMap[remote].ipAddress).text);
    }
  }
  return free;
}

void printChoice(int f, int g, const HostCounts& cf, const HostCounts& cg, int freeF, int freeG, int limit) {
  VORN_INFO(VORN_LEVEL_DEBUG_ALL, "AssignOhciCards: %d  unassigned connections (%d unidirectional)  on IP %s",
            cf.connections, cf.directions, OhciDotted(bossMap[f].ipAddress).text);
  VORN_INFO(VORN_LEVEL_DEBUG_ALL, "AssignOhciCards: %d  unassigned connections (%d unidirectional)  on IP %s",
            cg.connections, cg.directions, OhciDotted(bossMap[g].ipAddress).text);
  VORN_INFO(VORN_LEVEL_DEBUG_ALL,
            "AssignOhciCards: %d free cards at IP addr %s, and %d free cards at IP addr %s (with limit of %d cards on FW "
            "bus)",
            freeF, OhciDotted(bossMap[f].ipAddress).text, freeG, OhciDotted(bossMap[g].ipAddress).text, limit);
}

}  // namespace

int IsBossOfOhci(int node) {
  if (std::getenv("nODE_mAP_lOG_nAME") == nullptr) return 1;
  int sameHost[VORN_NODE_LIST_MAX];
  const int count = GetLogicalNodeListAssignedToSamePhysNode(node, sameHost);
  if (count == 0) return 1;
  const auto forwarded = [](int other) {
    for (int i = 0; i < nbStatusToRem; ++i) {
      if (listRemoveStatus[i] == other) return true;
    }
    return false;
  };
  if (forwarded(node)) return 0;
  // A lower node on the same host that does not forward its status through another is the boss.
  for (int i = 0; i < count; ++i) {
    if (sameHost[i] < node && !forwarded(sameHost[i])) return 0;
  }
  return 1;
}

int AssignBidirConn(int boss1, int card1, int boss2, int card2) {
  return assignDirections("AssignBidirConn", boss1, boss2, card1, card2, card1, card2);
}

int AssignUnidirConn(int boss1, int boss2, int firstLocal, int secondLocal, int firstRemote, int secondRemote) {
  return assignDirections("AssignUnidirConn", boss1, boss2, firstLocal, firstRemote, secondLocal, secondRemote);
}

int FindReuseableCards(int boss1, int boss2, int subsys1, int subsys2, int* card1Out, int* card2Out) {
  VORN_INFO(VORN_LEVEL_DEBUG_ALL, "FindReuseableCards: iBoss1 %d  iBoss2 %d  iSubsys1 %d  iSubsys2 %d", boss1, boss2,
            subsys1, subsys2);
  const uint8_t x = record(boss1, subsys1)->node, y = record(boss2, subsys2)->node;
  int remote = -1, local;
  if ((local = findCard(boss1, x, boss2, -1, y, &remote)) >= 0) {
    VORN_INFO(VORN_LEVEL_DEBUG_ALL, "FindReuseableCards: found 2 reuseable cards: %d for boss %d,  %d for boss %d", local,
              boss1, remote, boss2);
  } else if ((local = findCard(boss1, x, boss2, -1, 0, &remote)) >= 0) {
    VORN_INFO(VORN_LEVEL_DEBUG_ALL, "FindReuseableCards: found reuseable card %d on boss %d, free card %d on boss %d",
              local, boss1, remote, boss2);
  } else if ((remote = findCard(boss2, y, boss1, -1, 0, &local)) >= 0) {
    VORN_INFO(VORN_LEVEL_DEBUG_ALL, "FindReuseableCards: found free card %d on boss %d, reuseable card %d on boss %d",
              local, boss1, remote, boss2);
  } else if ((local = findCard(boss1, 0, boss2, -1, 0, &remote)) >= 0) {
    VORN_INFO(VORN_LEVEL_DEBUG_ALL, "FindReuseableCards: found 2 free cards: %d on boss %d, %d on boss %d", local, boss1,
              remote, boss2);
  } else {
    VORN_ERROR(VORN_LEVEL_ALWAYS,
               "FindReuseableCards: could not find card to connect logical node %d on IP %s to logical node %d on IP %s",
               x, OhciDotted(bossMap[boss1].ipAddress).text, y, OhciDotted(bossMap[boss2].ipAddress).text);
    return 5;
  }
  *card1Out = local;
  *card2Out = remote;
  return 0;
}

int AssignMultipointConn(int boss1, int boss2, int card1, int card2, int numCards1, int numCards2, int numConn1,
                         int numConn2) {
  VORN_INFO(VORN_LEVEL_DEBUG_ALL, "AssignMultipointConn: iBoss1 %d  iBoss2 %d  cardNum1 %d  cardNum2 %d", boss1, boss2,
            card1, card2);
  VORN_INFO(VORN_LEVEL_DEBUG_ALL, "AssignMultipointConn: numCards1 %d  numCards2 %d  numConn1 %d  numConn2 %d",
            numCards1, numCards2, numConn1, numConn2);
  Match m;
  if (!firstIncomplete(boss1, boss2, &m)) {
    VORN_INFO(VORN_LEVEL_DEBUG_RUN, "AssignMultipointConn: no unassigned connection between IPs %s and %s",
              OhciDotted(bossMap[boss1].ipAddress).text, OhciDotted(bossMap[boss2].ipAddress).text);
    return 22;
  }
  const uint8_t x = record(boss1, m.x)->node, y = record(boss2, m.y)->node;
  if (card1 == -1 && card2 != -1) {
    VORN_INFO(VORN_LEVEL_DEBUG_ALL, "FindReuseableCard: iBoss %d  iBossRem %d  iSubsys %d  iCardRem %d", boss1, boss2,
              m.x, card2);
    card1 = findCard(boss1, x, boss2, card2, 0, nullptr);
    if (card1 < 0) card1 = findCard(boss1, 0, boss2, card2, 0, nullptr);
    if (card1 < 0) {
      VORN_INFO(VORN_LEVEL_DEBUG_RUN, "FindReuseableCard: could not find card to connect logical node %d on IP %s to IP %s",
                x, OhciDotted(bossMap[boss1].ipAddress).text, OhciDotted(bossMap[boss2].ipAddress).text);
      card2 = -1;
    }
  } else if (card2 == -1 && card1 != -1) {
    VORN_INFO(VORN_LEVEL_DEBUG_ALL, "FindReuseableCard: iBoss %d  iBossRem %d  iSubsys %d  iCardRem %d", boss2, boss1,
              m.y, card1);
    card2 = findCard(boss2, y, boss1, card1, 0, nullptr);
    if (card2 < 0) card2 = findCard(boss2, 0, boss1, card1, 0, nullptr);
    if (card2 < 0) {
      VORN_INFO(VORN_LEVEL_DEBUG_RUN, "FindReuseableCard: could not find card to connect logical node %d on IP %s to IP %s",
                y, OhciDotted(bossMap[boss2].ipAddress).text, OhciDotted(bossMap[boss1].ipAddress).text);
      card1 = -1;
    }
  }
  if (card1 == -1 && card2 == -1) {
    const int result = FindReuseableCards(boss1, boss2, m.x, m.y, &card1, &card2);
    if (result != 0) return result;
  }
  const OhciConnEntry& yc = record(boss2, m.y)->conns[m.l];
  const bool ySends = sendOpen(yc), yReceives = receiveOpen(yc);
  if (ySends) {
    assignYToX(boss1, boss2, m, card1, card2);
    VORN_INFO(VORN_LEVEL_DEBUG_RUN, "AssignMultipointConn: log node %d card # %d sending to log node %d card # %d", y,
              card2, x, card1);
  }
  if (yReceives) {
    assignXToY(boss1, boss2, m, card1, card2);
    VORN_INFO(VORN_LEVEL_DEBUG_RUN, "AssignMultipointConn: log node %d card # %d receiving from log node %d card # %d", y,
              card2, x, card1);
  }
  return 0;
}

int AssignOhciCards() {
  if (!mapsValid()) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "AssignOhciCards: a local map holds more cards, entries, subsystems or connections "
                                  "than it can, nothing assigned");
    return 22;
  }
  for (int limit = 2; limit <= 63; ++limit) {
    for (int f = 0; f < nbBosses; ++f) {
      for (int g = 0; g < nbBosses; ++g) {
        if (g == f) continue;
        Match m;
        if (!firstIncomplete(f, g, &m)) continue;
        const HostCounts cf = unassigned(f), cg = unassigned(g);
        if (cf.directions == 0 || cg.directions == 0) continue;
        Candidates candidates;
        int maxBusF = 0, maxBusG = 0;
        const int freeF = countAvailable(f, g, limit, &candidates, &maxBusF);
        const int freeG = countAvailable(g, f, limit, nullptr, &maxBusG);
        int result;
        if (freeF >= cf.directions && freeG >= cg.directions) {
          // A direction with no second pair of its own for this pair of hosts takes the first.
          if (candidates.secondLocal < 0) {
            candidates.secondLocal = candidates.firstLocal;
            candidates.secondRemote = candidates.firstRemote;
          }
          if (candidates.firstLocal < 0) continue;
          printChoice(f, g, cf, cg, freeF, freeG, limit);
          result = AssignUnidirConn(f, g, candidates.firstLocal, candidates.secondLocal, candidates.firstRemote,
                                    candidates.secondRemote);
        } else if (freeF < cf.connections || freeG < cg.connections) {
          if (maxBusF >= limit || maxBusG >= limit) continue;
          printChoice(f, g, cf, cg, freeF, freeG, limit);
          result = AssignMultipointConn(f, g, freeF < cf.connections ? -1 : candidates.firstLocal,
                                        freeG < cg.connections ? -1 : candidates.firstRemote, freeF, freeG,
                                        cf.connections, cg.connections);
        } else {
          printChoice(f, g, cf, cg, freeF, freeG, limit);
          result = AssignBidirConn(f, candidates.firstLocal, g, candidates.firstRemote);
        }
        if (result != 0) return result;
      }
    }
  }
  return 0;
}
