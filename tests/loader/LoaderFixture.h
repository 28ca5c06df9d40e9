#pragma once
// The loader's process-wide state reset for each test, a counter of message
// processing passes, and the stand-in communication libraries.
#include <gtest/gtest.h>

#include <string>

#include "loader/ComLibraryApi.h"
#include "loader/LoaderState.h"
#include "platform/Module.h"

namespace loader_test {

// A stand-in communication library (tests/loader/fakes), loaded with dlopen.
class FakeComLibrary {
 public:
  // variant: "complete" or "no_<export>[_<export>]".
  explicit FakeComLibrary(const std::string& variant);
  platform::HMODULE Handle() const { return handle_; }

  // Answer the link test from this read on (0: never); clears the records.
  void Reset(int answerOnRead = 1);
  void SetVersion(const char* text);
  int SetCacheCalls();
  int LastCacheArg();
  int ConfigureCalls();
  int ConfigureArg(int i);
  int EthernetCalls();
  std::wstring EthernetAddress();
  int Reads();
  int ReadAddress(int i);
  int ReadRegister(int i);

 private:
  template <class F>
  F Fn(const char* name);
  platform::HMODULE handle_;
};

class LoaderStateTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Message processing passes since SetUp.
  static int MessagePasses();
  // Makes the next message processing pass throw.
  static void ThrowFromNextPass();
};

}  // namespace loader_test
