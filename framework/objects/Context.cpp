#include "framework/objects/Context.h"

#include "framework/objects/Objects.h"

void Context::onAllObjectsDeserialized() {}
void Context::onAllObjectsSerialized() {}
void Context::onObjectDisplaced(Object*) {}

void Context::set(const Object* object, const String& contextName) {
  parent = object;
  name = contextName;
  String text;
  if (object != nullptr) {
    text = object->getName().toString();
    if (!text.isEmpty()) text.append("/");
  }
  if (!contextName.isEmpty()) {
    text.append(contextName);
    if (!text.endsWith("/")) text.append("/");
  }
  prefix = Name(text);
}

const String& Context::setName(const String& contextName) {
  set(parent.hook, contextName);
  return name;
}

void Context::setParent(Object* object) { set(object, String()); }

Object* Context::editParent() { return parent.edit(); }

Name Context::getObjectName(const Name& relative) const {
  const String& text = relative.toString();
  Integer start = 0;
  while (start < text.getCount() && text[start] == '/') ++start;
  if (start == text.getCount()) return parent.hook != nullptr ? parent.hook->getName() : Name();
  const String rest = text.getSubString(start);
  const Integer colon = rest.indexOf(':');
  const Integer slash = rest.indexOf('/');
  if (colon >= 1 && slash >= 1 && slash > colon) return relative;
  const String& own = prefix.toString();
  if (!own.isEmpty() && rest.beginsWith(own)) return Name(rest);
  if (rest[0] == '@') return Name(rest.getSubString(1));
  String full(own);
  full.append(rest);
  return Name(full);
}

Name Context::getRelativeName(const Name& full) const {
  const String& text = full.getFullName();
  const String& own = prefix.getFullName();
  if (own.getCount() == text.getCount() + 1 && own.beginsWith(text) && own.endsWith("/")) return Name("/");
  if (text.beginsWith(own)) return Name(text.getSubString(own.getCount()));
  return full;
}

const Object* Context::getObject(const Name& relative) const {
  const Object* const object = getParent();
  if (object == nullptr) return nullptr;
  const Objects* const root = object->getRoot();
  if (root == nullptr || root->getAs<Objects>() == nullptr) return nullptr;
  return root->getObject(getObjectName(Name(relative.getFullName())));
}
