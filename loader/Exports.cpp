// The seven exports of Wux_QvmFileloader. Each forwards to LoaderApi. A bool
// argument arrives as one byte of which only the lowest bit counts, so the
// exports take the byte and reduce it themselves. No exception leaves an
// export: each runs through Guarded with its own failure result. All but
// GetDLLVersion take their turn (TransferLock.h); GetDLLVersion answers at
// once, also while a transfer runs.
#include <mutex>
#include <string>
#include <utility>

#include "loader/ComLibraryApi.h"
#include "loader/LoaderApi.h"
#include "loader/TransferEngine.h"
#include "loader/TransferLock.h"
#include "loader/Wux_QvmFileloader.h"
#include "platform/ExportGuard.h"
#include "platform/Stdcall.h"

#define WUX_LOADER_EXPORT extern "C" WUX_LOADER_API

using platform::Guarded;

namespace {

// A connect that threw has not connected.
constexpr int ConnectFailed = -2;
// A binding that threw has not bound the library.
constexpr int BindFailed = brNoConfigure;

// Body under TransferLock; Failure when it throws, and at once, without
// the body, once the process exit has closed the exports, or when the
// calling thread is inside a loader call already (an exit that cut that
// call short calls again from an exit handler or a static destructor; its
// turn would never come).
template <class Body>
int InTurn(int Failure, Body&& body) {
  return Guarded(Failure, [&] {
    if (TransferLock().HeldByCaller()) return Failure;
    std::lock_guard<platform::TurnLock> turn(TransferLock());
    return TransfersHeld() ? Failure : body();
  });
}

}  // namespace

WUX_LOADER_EXPORT int __stdcall GetDLLVersion(char* Buffer, int* Length) {
  return Guarded(0, [&] { return LoaderApi::GetDLLVersion(Buffer, Length); });
}

WUX_LOADER_EXPORT int __stdcall SetComDLL(platform::HMODULE ComLibrary) {
  return InTurn(BindFailed, [&] {
    if (ComLibrary != nullptr) HoldTransfersAtExit();
    return LoaderApi::SetComDLL(ComLibrary);
  });
}

WUX_LOADER_EXPORT int __stdcall Configure(int ComPort) {
  return InTurn(ConnectFailed, [&] { return LoaderApi::Configure(ComPort); });
}

WUX_LOADER_EXPORT int __stdcall ConfigureAddr(int ComPort, int MotorAddress) {
  return InTurn(ConnectFailed, [&] { return LoaderApi::ConfigureAddr(ComPort, MotorAddress); });
}

WUX_LOADER_EXPORT int __stdcall ConfigureEthernet(std::wstring Address, std::wstring LocalAddress) {
  return InTurn(ConnectFailed,
                [&] { return LoaderApi::ConfigureEthernet(std::move(Address), std::move(LocalAddress)); });
}

// An error that ends a transfer early (a debug dump that cannot be written,
// an allocation failure, ...) is reported as a failed transfer; the engine
// has closed the port by then.
WUX_LOADER_EXPORT int __stdcall wTransferFile(std::wstring FileName, unsigned char SaveInFlash,
                                              unsigned char WriteIpSettings) {
  return InTurn(trCommError, [&] {
    return LoaderApi::wTransferFile(std::move(FileName), (SaveInFlash & 1) != 0, (WriteIpSettings & 1) != 0);
  });
}

WUX_LOADER_EXPORT int __stdcall TransferFile(const char* FileName, unsigned char SaveInFlash) {
  return InTurn(trCommError, [&] { return LoaderApi::TransferFile(FileName, (SaveInFlash & 1) != 0); });
}
