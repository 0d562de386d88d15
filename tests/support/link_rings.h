// The back-links of an object: how many links stand in its ring.
#pragma once

#include "framework/objects/Object.h"

namespace VornTest {

// The nodes of a ring, counted from its head; -1 when a node's neighbours disagree or the walk
// does not come back.
inline int ringLength(const Object* target) {
  const LinkNode* const head = &target->links;
  int count = 0;
  for (const LinkNode* node = head; count < 10000000; ++count) {
    if (node->getNext()->getBack() != node) return -1;
    node = node->getNext();
    if (node == head) return count;
  }
  return -1;
}

}  // namespace VornTest
