#pragma once
// The worker object behind every export of the communication library: the
// state of the single device link, the data-block upload buffers and the
// PROFIBUS DP connection run by its thread. One instance per process
// (TheWorker). Member operations live in one source file per protocol family,
// named in the section headers below.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comlib/ProfiSlaveRecord.h"
#include "platform/Module.h"
#include "platform/Thread.h"

class TSerCom;

class TWuxCom : public platform::TThread {
 public:
  TWuxCom();
  ~TWuxCom() override;

  // ---- Fields, in declaration order ----
  TSerCom* Transport = nullptr;
  std::unique_ptr<TSerCom> TransportOwner;
  platform::HMODULE ModuleHandle = nullptr;
  bool KeepPortOpen = false;
  int32_t TargetAddress = 0;
  int32_t SlaveAddress = 0;
  int32_t ProfibusComPort = 0;
  uint32_t DriverMessage = 0;
  std::atomic<int> WorkerState{0};
  std::atomic<bool> ReadRequest{false};
  std::atomic<bool> WriteRequest{false};
  std::atomic<bool> RequestDone{false};
  int32_t ProtocolVariant = 17;
  int32_t SelectedModuleType = 0;
  TProfiSlaveRecord SlaveRecord{};
  TProfiSlaveRecord WriteStaging{};
  TProfiSlaveRecord ReadStaging{};
  int32_t LastDriverResult = 0;
  platform::HMODULE DriverModule = nullptr;
  // The driver's entry points, bound by name when the driver is loaded.
  ProfiDriverApi Driver{};
  std::wstring LocalAddress;
  std::unique_ptr<uint8_t[]> BlockTxBuffer;
  std::unique_ptr<uint8_t[]> BlockRxBuffer;
  std::wstring DriverFolder;
  std::atomic<bool> WorkerFinished{false};

  // ---- Link configuration and type selection (LinkConfig.cpp) ----

  // ---- Frame convention and port rule, shared by every native exchange (NativeRegisters.cpp) ----
  // Open before an exchange unless KeepPortOpen is set and the port is open.
  void PortRuleOpen();
  // Close after an exchange unless KeepPortOpen is set.
  void PortRuleClose();
  // Queue a byte followed by its complement (255 - b).
  void PutPair(uint8_t b);
  // Queue a register number: the escape pair 0xFF 0x00 first from 255 on, then
  // the register byte and its complement. Returns the register byte sent.
  uint8_t PutRegisterNumber(int32_t reg);
  // Take the next input byte; a byte other than `expected` throws the protocol
  // failure (the plain integer 1).
  uint8_t TakeByte();
  void ExpectByte(uint8_t expected);

  // ---- Native register protocol (NativeRegisters.cpp) ----

  // ---- Safe mode, flash, defaults, reset (DeviceCommands.cpp) ----

  // ---- Module registers (ModuleRegisters.cpp) ----

  // ---- ePLC commands and download (Eplc.cpp) ----

  // ---- Flash blocks, module information, PROFIBUS data read (FlashBlocks.cpp) ----

  // ---- Modbus RTU and Modbus over UDP (Modbus.cpp) ----

  // ---- Modbus data-block upload (DataBlocks.cpp) ----

  // ---- PROFIBUS DP worker thread (ProfiWorker.cpp) ----

  // ---- PROFIBUS DP operations (ProfiOperations.cpp) ----

  // ---- Wi-Fi module AT commands (WifiAt.cpp) ----

  // ---- Wi-Fi scan, AP status, save-and-restart, pass-through exit (WifiModule.cpp) ----

  // ---- IO-Link wake-up and network scan (IoLink.cpp) ----

 protected:
  // PROFIBUS DP worker loop (ProfiWorker.cpp).
  void Execute() override;
};

// The process-wide instance, created at load and destroyed at unload.
extern std::unique_ptr<TWuxCom> TheWorker;
