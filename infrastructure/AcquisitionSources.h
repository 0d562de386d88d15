// AcquisitionSources: the root's registry of named acquisition sources, each name with the
// link to its source and the name of the block that registered it (its owner).
#pragma once

#include "framework/objects/Link.h"
#include "framework/objects/Object.h"
#include "framework/system/HashMap.h"
#include "framework/system/LessThan.h"
#include "framework/system/ListMap.h"
#include "infrastructure/acquisition/AcquisitionSource.h"

class AcquisitionSources : public Object {
 public:
  typedef ListMap<String, Link<Vorn::AcquisitionSource>, LessThan<String>> SourceMap;
  typedef HashMap<String, String, HashMapTraits<String, String>> OwnerMap;

  AcquisitionSources() = default;
  const Descriptor* getDescriptor() const override;
  ~AcquisitionSources() override = default;

  // "AcquisitionSources" (superclass "Object"): "items". The owner map has no descriptor among
  // the collections and is not reflected.
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  // ---- members, in this order ----
  SourceMap items;  // source name -> source
  OwnerMap names;   // source name -> owner name
};
