// Interface: the empty base of the framework's abstract interfaces (migration scripts and
// migrators, object-pointer implementations, object upgraders, result analysers, routers):
// a virtual destructor and nothing else.
#pragma once

class Interface {
 public:
  virtual ~Interface() = default;
};
