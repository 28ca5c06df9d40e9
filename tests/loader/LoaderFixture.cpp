#include "tests/loader/LoaderFixture.h"

#include <atomic>
#include <stdexcept>

#include "platform/Application.h"

namespace loader_test {

namespace {
// Shared by all tests in the process; SetUp zeroes both before every test.
std::atomic<int> Passes{0};
std::atomic<bool> ThrowNext{false};

void CountPass() {
  ++Passes;
  // exchange clears the flag as it reads it, so exactly one pass throws per arming.
  if (ThrowNext.exchange(false)) throw std::runtime_error("handler failed");
}
}  // namespace

FakeComLibrary::FakeComLibrary(const std::string& variant) {
  const std::string path = std::string(WUX_FAKE_COM_DIR) + "/fakecom_" + variant + ".so";
  // Each byte of the path becomes one wide character.
  handle_ = platform::LoadLibraryW(std::wstring(path.begin(), path.end()));
  if (handle_ == nullptr) throw std::runtime_error("cannot load " + path);
  Reset();
}

template <class F>
F FakeComLibrary::Fn(const char* name) {
  auto f = reinterpret_cast<F>(platform::GetProcAddress(handle_, name));
  // The export is looked up on every call, and a query that the variant does not export throws
  // instead of returning a null pointer.
  if (f == nullptr) throw std::runtime_error(std::string("fake lacks ") + name);
  return f;
}

void FakeComLibrary::Reset(int answerOnRead) { Fn<void (*)(int)>("FakeReset")(answerOnRead); }
void FakeComLibrary::SetVersion(const char* text) { Fn<void (*)(const char*)>("FakeSetVersion")(text); }
int FakeComLibrary::SetCacheCalls() { return Fn<int (*)()>("FakeSetCacheCalls")(); }
int FakeComLibrary::LastCacheArg() { return Fn<int (*)()>("FakeLastCacheArg")(); }
int FakeComLibrary::ConfigureCalls() { return Fn<int (*)()>("FakeConfigureCalls")(); }
int FakeComLibrary::ConfigureArg(int i) { return Fn<int (*)(int)>("FakeConfigureArg")(i); }
int FakeComLibrary::EthernetCalls() { return Fn<int (*)()>("FakeEthernetCalls")(); }
std::wstring FakeComLibrary::EthernetAddress() { return Fn<const wchar_t* (*)()>("FakeEthernetAddress")(); }
int FakeComLibrary::Reads() { return Fn<int (*)()>("FakeReads")(); }
int FakeComLibrary::ReadAddress(int i) { return Fn<int (*)(int)>("FakeReadAddress")(i); }
int FakeComLibrary::ReadRegister(int i) { return Fn<int (*)(int)>("FakeReadRegister")(i); }

void LoaderStateTest::SetUp() {
  MotorAddress = DefaultMotorAddress;
  ComLibraryHandle = nullptr;
  Connected = false;
  EthernetMode = false;
  // The bound communication functions are replaced by a default-constructed table, so nothing from
  // an earlier test's binding is left over.
  TComLibraryApi = TComLibraryApiTable();
  Passes = 0;
  ThrowNext = false;
  platform::TApplication::SetMessageHook(CountPass);
}

// Removing the hook stops CountPass from counting or throwing for message passes after the test.
void LoaderStateTest::TearDown() { platform::TApplication::SetMessageHook(nullptr); }

int LoaderStateTest::MessagePasses() { return Passes; }

void LoaderStateTest::ThrowFromNextPass() { ThrowNext = true; }

}  // namespace loader_test
