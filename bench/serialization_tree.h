// The tree of the serialization benchmarks: a chain of objects, each with five scalars, a list
// of eight integers and a link to the next, and the same data as plain structs for the
// libraries they are compared with.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/ValueDescriptors.h"

namespace VornBench {

// Tree fills both forms of the data from one set of computed values, so every library handles
// equal content. It first makes each BenchNode with its PlainNode, then joins the BenchNodes in a
// second pass. The descriptor names the fields to the framework, while the plain structs refer to
// their successor by name.
class BenchNode : public Object {
 public:
  BenchNode() = default;
  explicit BenchNode(const String& nodeName) : Object(nodeName) {}
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<BenchNode>::get("BenchNode", &Object::getClassDescriptor, [](Descriptor& d) {
      d.addField("alpha", VORN_FIELD_PLACE(BenchNode, alpha));
      d.addField("beta", VORN_FIELD_PLACE(BenchNode, beta));
      d.addField("gamma", VORN_FIELD_PLACE(BenchNode, gamma));
      d.addField("delta", VORN_FIELD_PLACE(BenchNode, delta));
      d.addField("epsilon", VORN_FIELD_PLACE(BenchNode, epsilon));
      d.addField("values", VORN_FIELD_PLACE(BenchNode, values));
      d.addField("next", VORN_FIELD_PLACE(BenchNode, next));
    });
  }

  I32 alpha = 0;
  F64 beta = 0;
  U64 gamma = 0;
  Boolean delta = false;
  String epsilon;
  List<I32> values;
  Link<BenchNode> next;
};

// The same node as a plain struct.
struct PlainNode {
  int alpha;
  double beta;
  uint64_t gamma;
  bool delta;
  std::string epsilon;
  // The size must agree with the two loops to 8 in Tree.
  int values[8];
  // BenchNode passes its name to Object; the plain struct has to carry it itself.
  std::string name;
  std::string next;
};

struct Tree {
  // Owns the nodes; their next links point at objects held here.
  std::vector<std::unique_ptr<BenchNode>> nodes;
  std::vector<PlainNode> plain;

  explicit Tree(int count) {
    for (int i = 0; i < count; ++i) {
      const std::string name = "node" + std::to_string(i);
      auto node = std::make_unique<BenchNode>(String(name.c_str()));
      PlainNode p;
      // Gives both signs: -3000 for node 0, -4 for node 428 and 3 for node 429.
      p.alpha = i * 7 - 3000;
      p.beta = i * 0.125 + 1.0 / 3.0;
      // The index is widened before multiplying; from i = 5 the product, 5000000035, no longer
      // fits 32 bits.
      p.gamma = 1000000007ull * static_cast<uint64_t>(i);
      p.delta = i % 2 == 0;
      p.epsilon = "text of node " + std::to_string(i);
      for (int k = 0; k < 8; ++k) p.values[k] = i + k * 11;
      p.name = name;
      // The last node has an empty string here, matching the unset link of its BenchNode.
      p.next = i + 1 < count ? "node" + std::to_string(i + 1) : "";
      node->alpha = p.alpha;
      node->beta = p.beta;
      node->gamma = p.gamma;
      node->delta = p.delta;
      node->epsilon = p.epsilon.c_str();
      for (int k = 0; k < 8; ++k) node->values.pushBackItem(p.values[k]);
      nodes.push_back(std::move(node));
      plain.push_back(p);
    }
    // Runs after all nodes exist, since each link needs its successor's address; a count of 0 or 1
    // makes no links.
    for (int i = 0; i + 1 < count; ++i) nodes[i]->next = nodes[i + 1].get();
  }
};

}  // namespace VornBench
