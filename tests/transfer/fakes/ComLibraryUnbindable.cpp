// A communication library that the loader cannot bind: it has its version
// text and nothing else.
#include <cstring>

extern "C" __attribute__((visibility("default"))) int GetDLLVersion(char* Buffer, int* Length) {
  if (Buffer == nullptr || Length == nullptr) return 0;
  std::memcpy(Buffer, "V0.00.000", 10);
  *Length = 9;
  return 1;
}
