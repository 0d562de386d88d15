// InfoStatus: a status with a list of message texts. The list (StatusMessages) is reference
// counted and shared by the copies of a status, so a status handed back through several layers
// carries one list that every layer may add to.
#pragma once

#include "platform/base/List.h"
#include "framework/system/SharedPtr.h"
#include "platform/base/Status.h"
#include "platform/base/String.h"

class StatusMessages : public Vorn::RefCounted {
 public:
  ~StatusMessages() override { messages.clear(); }

  List<String> messages;
};

class InfoStatus {
 public:
  // A status starts with a new, empty message list of its own.
  InfoStatus(Integer status = STATUS_SUCCESS);
  InfoStatus(Integer status, const String& message);

  bool isFailed() const { return data != STATUS_SUCCESS; }
  bool isSuccess() const { return data == STATUS_SUCCESS; }
  operator Status() const { return Status(data); }

  // The shared list; an empty one when the list could not be allocated.
  List<String>& editMessages();
  const List<String>& getMessages() const;

  // Merges other into this status: a failure of other becomes this status, and other's
  // messages are appended to this one's (once, when both share one list).
  void appendStatus(const InfoStatus& other);

  Integer data;
  Vorn::SharedPtr<StatusMessages> messages;
};
