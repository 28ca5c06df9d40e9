#pragma once
// The worker object behind every export of the communication library: the
// state of the single device link, the data-block upload buffers and the
// PROFIBUS DP connection run by its thread. One instance per process
// (TheWorker). Member operations live in one source file per protocol family,
// named in the section headers below.
#include <array>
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
  // 1 set up, 0 opening the existing port failed, -1 no transport was made.
  int SetupSerial(int ComPort, int MotorAddress, int BaudRate, int SlaveAddr);
  // 1, or -1 for an empty address or any failure.
  int SetupEthernet(std::wstring Address, std::wstring Local, int Port);
  int CreateUdpTransport(const std::wstring& Address, const std::wstring& Local, int Port);
  int SetProfibusLink(int ComPort, int SlaveAddr);
  int PortConfigure(int BaudRate, int Parity, int StopBits, int ByteSize);
  int PortConfigureExtended(int ComPort, int BaudRate, int Parity, int StopBits, int ByteSize);
  int ChangePort(int ComPort);
  int OpenPort();
  int ClosePort();
  int CloseAll();
  int SetAddress(int MotorAddress);
  int setCacheStatus(bool Keep);
  int SetMotorTypeSelection(int MotorType);
  void SelectProtocolVariant(int MotorClass);
  int SetModuleTypeSelection(int ModuleType);
  int GetVersionText(char* Buffer, int* Length);
  int StoreDriverFolder(std::wstring Folder);
  // Folder of the library's own file, without a trailing separator.
  std::wstring ModuleFolder();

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

  // Native frame bytes.
  static constexpr uint8_t CmdRead = 0x50;
  static constexpr uint8_t CmdWrite = 0x52;
  static constexpr uint8_t CmdEnterSafeMode = 0x54;
  static constexpr uint8_t CmdExitSafeMode = 0x55;
  static constexpr uint8_t CmdWriteFlash = 0x56;
  static constexpr uint8_t CmdModuleWrite = 0x83;
  static constexpr uint8_t CmdModuleRead = 0x84;
  static constexpr uint8_t AckByte = 0x11;
  static constexpr uint8_t EndByte = 0xAA;
  static constexpr uint8_t RegisterEscape = 0xFF;
  // Register numbers from RegisterEscapeFrom on need the escape pair; from
  // RegisterLimit on they cannot be expressed (PutRegisterNumber throws 1).
  static constexpr int32_t RegisterEscapeFrom = 255;
  static constexpr int32_t RegisterLimit = 510;
  static constexpr int ReplyDataLimit = 128;

  // ---- Native register protocol (NativeRegisters.cpp) ----
  // Every operation refuses a missing transport and a register outside
  // 0..509 with its failure result, before any I/O.
  int WriteReg(int Address, int Register, int32_t Value);
  int WriteReg16(int Address, int Register, int16_t Value);
  bool PutReg(int Address, int Register, int32_t Value);
  bool PutReg16(int Address, int Register, int16_t Value);
  bool GetReg(int Address, int Register, int32_t* Value);
  bool GetReg16(int Address, int Register, int16_t* Value);
  int32_t ReadReg(int Address, int Register);
  int16_t ReadReg16(int Address, int Register);
  // One write request with ValueBytes value bytes, then the acknowledgement.
  void WriteExchange(int Address, int Register, int32_t Value, int ValueBytes);
  // One read request; the reply's data bytes, 0 beyond what it carried.
  std::array<uint8_t, ReplyDataLimit> ReadExchange(int Address, int Register, uint32_t FirstReceive);
  int WriteOnce(int Address, int Register, int32_t Value, int ValueBytes);
  bool PutRetrying(int Address, int Register, int32_t Value, int ValueBytes);
  bool GetRetrying(int Address, int Register, uint32_t FirstReceive,
                   std::array<uint8_t, ReplyDataLimit>& Data);
  std::array<uint8_t, ReplyDataLimit> ReadOnce(int Address, int Register, uint32_t FirstReceive,
                                               bool& Ok);
  static bool RegisterExpressible(int Register);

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
