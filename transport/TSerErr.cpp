/*
 * Builds the transport exception, copying the message into its zeroed fixed buffer.
 */
#include "transport/TSerErr.h"

#include <cstring>

TSerErr::TSerErr(int code, const char* message) : Code(code), Message{} {
  if (message == nullptr) return;
  const size_t len = strnlen(message, MessageSize - 1);
  std::memcpy(Message, message, len);
  Message[len] = '\0';
}
