// Entry of a transfer: file and header tests, module and motor type
// selection, and the handler that turns the engine's failures into the
// transfer result and closes the port on every path from the states on.
#include "loader/TransferEngine.h"

#include "loader/ComLibraryApi.h"
#include "loader/HeaderReader.h"
#include "loader/LoaderApi.h"
#include "loader/LoaderState.h"
#include "loader/ParamControlStateManager.h"
#include "platform/Module.h"
#include "platform/RegularFile.h"
#include "platform/StringList.h"

TTransferEngine::TTransferEngine(const std::wstring& FileName, bool SaveInFlash, bool WriteIpSettings)
    : FileName(FileName), SaveInFlash(SaveInFlash), WriteIpSettings(WriteIpSettings) {}

// Every entry of the communication library that a transfer may call.
bool TTransferEngine::ComLibraryComplete() const {
  const TComLibraryApiTable& api = TComLibraryApi;
  return api.GetRegister && api.GetNetXRegister && api.PutNetXRegister && api.SetModuleTypeSelection &&
         api.SetMotorTypeSelection && api.PortConfigure && api.SetAddress && api.WriteRegister16 &&
         api.WriteRegister && api.ReadRegister && api.ClosePort && api.Put_ePLC && api.cmd_write_flash &&
         api.cmd_entersafemode && api.cmd_exitsafemode && api.ConfigureEthernet;
}

int32_t TTransferEngine::Run() {
  // Only a regular file is a setup file: a FIFO or a device could block the
  // reading or never end.
  if (!platform::RegularFileExists(FileName)) return trFileNotFound;
  // Without a bound communication library there is nothing to talk through.
  if (!ComLibraryComplete()) return trCommError;
  const int32_t prepared = Prepare();
  if (prepared != 0) return prepared;
  return TransferStates();
}

int32_t TTransferEngine::Prepare() {
  platform::TStringList headerLines;
  THeaderResult header;
  try {
    header = readHeader(FileName, headerLines);
  } catch (const platform::EFOpenError&) {
    // The file is there but cannot be read (no permission, an I/O error), or
    // it went away since Run looked: there is no setup file to read. Nothing
    // has reached the motor, and the port stays as for a missing file.
    return trFileNotFound;
  }
  if (!header.Valid) {
    TComLibraryApi.ClosePort();
    return HeaderError(header.HeaderCode);
  }
  ModuleType = header.ModuleType;
  IsEthernetModule = (ModuleType >= 52 && ModuleType <= 56) || ModuleType == 58;
  TComLibraryApi.SetModuleTypeSelection(ModuleType);

  MotorClass = mcClass1;
  MotorType = header.MotorType;
  if (MotorType < 0) {
    MotorType = transfer::FallbackMotorType;
  } else {
    MotorClass = TComLibraryApi.SetMotorTypeSelection(MotorType);
  }
  UsesWordRegisters = ClassifyMotorType(MotorType, HasLinkRegisters);
  return 0;
}

int32_t TTransferEngine::HeaderError(int HeaderCode) {
  return static_cast<int32_t>(static_cast<uint32_t>(trHeaderError) + static_cast<uint32_t>(HeaderCode));
}

int32_t TTransferEngine::TransferStates() {
  TParamControlStateManager* store = TParamControlStateManager::Instance();
  int32_t result = trOk;
  try {
    // A file that no longer loads (changed since its header was checked, or
    // memory ran out) is refused as the header check refuses it: nothing of
    // it, or of an earlier file, may reach the motor.
    if (!store->LoadFromFile(FileName)) throw HeaderError(hcParamLoadFailed);
    ReadPass();
    MergePass();
    SortValues();
    DumpValues();
    TestLink();
    EnterSafeMode();
    WritePass();
    SendEplcProgram();
    if (SaveInFlash) {
      SaveToFlash();
    } else {
      LeaveSafeMode();
    }
  } catch (int raised) {
    result = raised == transfer::RaiseCommError ? trCommError : raised;
  } catch (...) {
    TComLibraryApi.ClosePort();
    throw;
  }
  TComLibraryApi.ClosePort();
  return result;
}

namespace LoaderApi {

int wTransferFile(std::wstring FileName, bool SaveInFlash, bool WriteIpSettings) {
  TTransferEngine engine(FileName, SaveInFlash, WriteIpSettings);
  return engine.Run();
}

}  // namespace LoaderApi
