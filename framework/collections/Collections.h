// What the collection descriptors share, compiled once: the rule that names every container,
// link and pointer descriptor, and the text of one value through its descriptor.
//
// Names: the template word, "<", the class names of the parameter descriptors joined by ","
// (no blanks), ">": "ListMap<String,Link<Descriptor>>". Every place that builds the name of one
// type builds it from the same descriptors, so the registry hands out one descriptor per type.
#pragma once

#include <initializer_list>

#include "platform/base/String.h"

class Descriptor;
class Instance;

namespace Collections {

// The registered name of a template instance over the parameter descriptors; empty when one of
// them is missing (its creation failed), in which case no descriptor is made for the name.
String typeName(const char* word, std::initializer_list<const Descriptor*> parameters);

// The String descriptor, against which texts are recognised.
const Descriptor* stringDescriptor();
// Whether the instance is a text (a String or a type derived from it).
bool isText(const Instance& value);
// Whether the instance is of type (the same type name, or a derived one); false for null.
bool isOfType(const Instance& value, const Descriptor* type);

// Appends the text of the value (of the given type): its descriptor's get into a String, or
// "[<class name>]" when the descriptor refuses. The number of characters appended.
Integer appendText(const Descriptor* type, const void* value, String& text);
// The same into a caller's buffer of size bytes, without allocating: the descriptor's
// getAsStringRT, else "[" + the class name cut to fit + "]", terminated. The characters written
// (0, and nothing written, for a buffer under 3 bytes when the descriptor refuses).
Integer writeTextRT(const Descriptor* type, const void* value, unsigned size, char* buffer);
// Reads the value from the token through its descriptor's set; a refusal leaves it as it was.
void readText(const Descriptor* type, void* value, const String& token);

// How the items of a container are written: as their texts stand, or, where a text would not
// come back from String::parseParameters as that one token, as a quoted parameter.
enum class ItemTexts { PLAIN, READABLE };

// The text of a container: "[", the texts of count items stride bytes apart from first (each
// through appendText), separated by one blank, "]". Replaces text.
void writeItems(const void* first, Integer count, MemSize stride, const Descriptor* type, String& text,
                ItemTexts form = ItemTexts::PLAIN);
// The item texts of a container's text: what lies between a leading "[" and a trailing "]",
// split by String::parseParameters. False, and no token, for a text that is not one.
bool splitItems(const String& text, List<String>& tokens);

}  // namespace Collections
