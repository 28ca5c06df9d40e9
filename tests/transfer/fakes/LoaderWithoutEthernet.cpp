// A loader library that lacks the export ConfigureEthernet; everything else
// the console program binds is there and does nothing.
#include <cstring>
#include <string>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT int SetComDLL(void*) { return 0; }
FAKE_EXPORT int Configure(int) { return 1; }
FAKE_EXPORT int wTransferFile(std::wstring, bool, bool) { return 1; }
FAKE_EXPORT int GetDLLVersion(char* Buffer, int* Length) {
  std::memcpy(Buffer, "V0.00.000", 10);
  *Length = 9;
  return 1;
}
