// The class descriptor of a data point's extra data of the numeric types: a generic descriptor
// under the class's composed name with "Vorn::DataPoint::ExtraData" as superclass and
// structureType set, described by describe; or the descriptor registered under that name,
// adopted unchanged. cache is the class's own, set as soon as the descriptor exists.
#pragma once

#include "platform/base/String.h"

class Descriptor;

namespace VornNumeric {

typedef Descriptor* (*CreateClass)(const String& name, const Descriptor* superclass);
typedef void (*DescribeClass)(Descriptor& descriptor);

const Descriptor* extraDataClassDescriptor(Descriptor*& cache, const String& name, CreateClass create,
                                           DescribeClass describe);

}  // namespace VornNumeric
