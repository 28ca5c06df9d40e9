#pragma once
// The worker object behind every export of the communication library: the
// state of the single device link, the data-block upload buffers and the
// PROFIBUS DP connection run by its thread. One instance per process
// (TheWorker). Member operations live in one source file per protocol family,
// named in the section headers below.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "comlib/ProfiSlaveRecord.h"
#include "platform/Module.h"
#include "platform/Published.h"
#include "platform/Relaxed.h"
#include "platform/Thread.h"

class TSerCom;

class TWuxCom : public platform::TThread {
 public:
  TWuxCom();
  ~TWuxCom() override;

  // ---- Fields, in declaration order ----
  // The worker thread reads Transport, SlaveAddress and ProfibusComPort, and
  // DriverFolder under DriverFolderLock, while callers set them; every other
  // field belongs to the caller of the export that runs (one at a time, see
  // CallerLock.h) or to the worker thread alone. Transport is published
  // once the transport is set up and never freed while the worker runs.
  platform::Published<TSerCom> Transport;
  std::unique_ptr<TSerCom> TransportOwner;
  platform::HMODULE ModuleHandle = nullptr;
  bool KeepPortOpen = false;
  int32_t TargetAddress = 0;
  platform::Relaxed<int32_t> SlaveAddress{0};
  platform::Relaxed<int32_t> ProfibusComPort{0};
  uint32_t DriverMessage = 0;
  std::atomic<int> WorkerState{0};
  // Open requests by number: OpenProfiConnection counts OpenRequests up
  // before it sets wsOpenRequested; the worker notes the number it serves
  // when it starts loading the driver (ServedOpenRequest, its own) and
  // publishes it in OpenedRequest once that pass has the slave open. A
  // caller so learns that its open succeeded even when the worker has moved
  // on to serve a pending request since.
  std::atomic<uint32_t> OpenRequests{0};
  std::atomic<uint32_t> OpenedRequest{0};
  uint32_t ServedOpenRequest = 0;
  // Data requests by number (never 0): a caller draws one from
  // DataRequests; ReadRequest and WriteRequest hold the number of the
  // request asked for (0: none), and RequestDone the number of the last one
  // the worker finished (ServedDataRequest, its own, is the one it serves).
  // A caller so never takes the end of an earlier request for its own: a
  // read refused while idle stays asked for, and the next connection may
  // still be serving it when a new call asks.
  std::atomic<uint32_t> DataRequests{0};
  std::atomic<uint32_t> ReadRequest{0};
  std::atomic<uint32_t> WriteRequest{0};
  std::atomic<uint32_t> RequestDone{0};
  uint32_t ServedDataRequest = 0;
  int32_t ProtocolVariant = 17;
  int32_t SelectedModuleType = 0;
  TProfiSlaveRecord SlaveRecord{};
  TProfiSlaveRecord WriteStaging{};
  TProfiSlaveRecord ReadStaging{};
  int32_t LastDriverResult = 0;
  platform::HMODULE DriverModule = nullptr;
  // Every driver library loaded so far, DriverModule among them, in the
  // order they were loaded. One loaded from an earlier folder (SetDllPath)
  // stays loaded, closed, until the instance goes: its handle is never given
  // out again meanwhile, so each entry stands for one load. Worker thread only.
  struct DriverLoad {
    platform::HMODULE Module = nullptr;
    // Its first DPInit has been made: whatever the driver built then is
    // torn down after our close at exit (see CloseDriverAtExit).
    bool InitSeen = false;
  };
  std::vector<DriverLoad> DriverLoads;
  // Driver files for which the close at exit was registered before their
  // first load. Worker thread only.
  std::vector<std::wstring> DriverPathsSeen;
  // The driver's entry points, bound by name when the driver is loaded.
  ProfiDriverApi Driver{};
  std::wstring LocalAddress;
  std::unique_ptr<uint8_t[]> BlockTxBuffer;
  std::unique_ptr<uint8_t[]> BlockRxBuffer;
  std::wstring DriverFolder;
  std::mutex DriverFolderLock;
  std::atomic<bool> WorkerFinished{false};
  // While the worker may be inside the driver for a caller's request (its
  // load and start, an exchange, its close), the library holds a reference
  // to itself (PinHandle, under PinLock). The driver may load or free
  // libraries there, which takes the dynamic loader's lock, and an unload
  // holds that lock while it waits for the worker: with the reference, an
  // unload meanwhile only drops the user's reference, and the library stays
  // loaded until a later call finds the worker settled and gives it back.
  std::mutex PinLock;
  platform::HMODULE PinHandle = nullptr;
  std::atomic<bool> Pinned{false};  // PinHandle is set; for a quick look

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
  // Copies the constant version text; reads no field, so it needs no turn.
  static int GetVersionText(char* Buffer, int* Length);
  int StoreDriverFolder(std::wstring Folder);
  // Folder of the library's own file, without a trailing separator.
  std::wstring ModuleFolder();

  // ---- Frame convention and port rule, shared by every native exchange (Exchange.cpp) ----
  // Open before an exchange unless KeepPortOpen is set and the port is open.
  // Without a transport it throws the protocol failure (1); operations test
  // Transport first, as their failure handling re-opens it.
  void PortRuleOpen();
  // Close after an exchange unless KeepPortOpen is set.
  void PortRuleClose();
  // After a failed attempt: Open once more, so that the port and both rings
  // start afresh. A failing re-open applies PortRuleClose and passes on.
  void ReopenAfterFailure();
  // One attempt: PortRuleOpen and Exchange, whose value is the result. On any
  // failure ReopenAfterFailure and the result 0. Then PortRuleClose.
  int32_t ExchangeOnce(const std::function<int32_t()>& Exchange);
  // What a retrying operation does when its re-open after a failed attempt
  // throws: let the error pass at once, or apply PortRuleClose first.
  enum class ReopenFailure { PassAtOnce, CloseAndPass };
  // Up to Attempts times, without a pause: PortRuleOpen and Exchange; on
  // success PortRuleClose and true. After each failed attempt Open (see
  // OnReopenFailure); after the last one PortRuleClose and false.
  bool ExchangeRetrying(int Attempts, ReopenFailure OnReopenFailure,
                        const std::function<void()>& Exchange);
  // Queue a byte followed by its complement (255 - b).
  void PutPair(uint8_t b);
  // Queue a register number: the escape pair 0xFF 0x00 first from 255 on, then
  // the register byte and its complement. Returns the register byte sent.
  uint8_t PutRegisterNumber(int32_t reg);
  // Take the next input byte; a byte other than `expected` throws the protocol
  // failure (the plain integer 1).
  uint8_t TakeByte();
  void ExpectByte(uint8_t expected);
  // Start a request: drop stale input (Transport->DiscardInput), then queue
  // the command byte three times, the address byte and its complement.
  void PutFrameStart(uint8_t Command, uint8_t Address);
  // Queue the end bytes 0xAA 0xAA and send the request with one Flush.
  void PutFrameEnd();
  // Receive the acknowledgement: three bytes, each 0x11, else throws 1.
  void TakeAcknowledgement();
  // The start of a reply: the command byte three times, then 0x00 0xFF.
  void ExpectReplyStart(uint8_t Command);
  // A reply's length byte; the next byte must be its complement.
  uint8_t TakeLength();
  // The rest of a reply after its length: top the input ring up with
  // 2 * Length + 2 bytes, take Length data bytes, each followed by its
  // complement (stored at Data unless it is null), then the two end bytes.
  void TakeReplyData(int Length, uint8_t* Data);
  // Frames built whole (Modbus, data-block upload): drop stale input, hand
  // Count bytes to the transport and send them with one Flush; wait for Count
  // bytes (ReceiveExact) and take them into Dest.
  void SendBytes(const uint8_t* Data, uint32_t Count);
  void ReceiveBytes(uint8_t* Dest, uint32_t Count);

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
  // One 7-byte command frame to TargetAddress and its acknowledgement, one
  // attempt: 1 acknowledged, 0 failed.
  int EnterSafeMode();
  int ExitSafeMode();
  int WriteFlash();
  // Safe mode, two writes of register 2 and leaving safe mode with 2000 ms
  // pauses; at most 3 runs. 1 done, 0 failed; a failing re-open between runs
  // passes its TSerErr on.
  int SetDefaults();
  // Sends nothing.
  int ResetDevice();
  int SendCommandFrame(uint8_t Command);
  static constexpr int32_t RegSetDefaults = 2;
  static constexpr int32_t SetDefaultsValue = 256;
  static constexpr uint32_t DefaultsPauseMs = 2000;
  static constexpr int DefaultsRetries = 2;

  // ---- Module registers (ModuleRegisters.cpp) ----
  // Module frames always go to address 255; register numbers and values
  // travel most significant byte first.
  // One read; the reply's data bytes most significant first.
  bool GetNetXReg(int Register, int32_t* Value);
  // Write with up to 10 attempts.
  bool PutNetXReg(int Register, const int32_t* Value);
  // One read (short reply form only); the data bytes least significant first,
  // 0 on failure.
  int32_t ReadNetXReg(int Register);
  // One write: 1 acknowledged, 0 failed.
  int WriteNetXReg(int Register, int32_t Value);
  void SendModuleReadRequest(int32_t Register);
  void ModuleWriteExchange(int32_t Register, int32_t Value);
  void PutModuleWord(int32_t Word);
  static constexpr int ModuleAttempts = 10;
  // First receive of a module read: short reply form on a serial link, long
  // form over UDP, each with four data bytes.
  static constexpr uint32_t ModuleReplySerial = 17;
  static constexpr uint32_t ModuleReplyUdp = 19;

  // ---- ePLC commands and download (Eplc.cpp) ----
  // Command family of the next frame, from SelectedModuleType and
  // ProtocolVariant.
  uint8_t EplcCommandByte() const;
  uint8_t EplcDownloadByte() const;
  // One ePLC command: 1 when the reply passed every check, 0 otherwise.
  int SendEplcCommand(unsigned Command);
  // The program in 128-byte blocks with the time-out factor at 2: 1 when
  // every block was acknowledged, 0 when Data is null or a block failed. A
  // port that cannot be re-opened before or after passes its TSerErr on.
  int DownloadEplcProgram(const uint8_t* Data, int Length);
  // Commands 2 and 7, the download, commands 1 and 2: Length when all
  // succeeded, else 0. Null Data or a negative Length sends nothing and gives 0.
  int Put_ePLC(const uint8_t* Data, int Length);
  static constexpr int EplcBlockSize = 128;
  static constexpr uint32_t EplcReplyFirstReceive = 25;
  static constexpr uint32_t EplcPauseMs = 50;
  static constexpr int EplcDownloadTimeoutFactor = 2;

  // ---- Flash blocks, module information, PROFIBUS data read (FlashBlocks.cpp) ----
  // Writes StartOffset to RegFlashReadStart, then reads BlockCount 128-byte
  // blocks into Dest: 1, or -1 on any failure (Dest is written only on
  // success).
  int ReadFlashBlocks(int Address, int StartOffset, int BlockCount, uint8_t* Dest);
  // One 0x93 request for the block at Offset of the read; stores the reply's
  // data bytes at Block (at most FlashBlockSize).
  void ReadFlashBlock(int Address, int Offset, uint8_t* Block);
  // Data bytes 0 and 1 of the module's information reply: 1 or the negative
  // code of the step that failed. Leaves the port open.
  int ReadModuleInfo(int Address, uint8_t* Info0, uint8_t* Info1);
  // At most 12 data bytes from TargetAddress into Dest: 1 or 0. Opens and
  // closes the port whatever KeepPortOpen holds.
  int ReadProfiData(uint8_t* Dest);
  static constexpr uint8_t CmdFlashBlock = 0x93;
  static constexpr uint8_t CmdModuleInfo = 0x5F;
  static constexpr uint8_t CmdProfiData = 0x40;
  static constexpr int32_t RegFlashReadStart = 271;
  static constexpr int FlashBlockSize = 128;
  static constexpr int ModuleInfoLimit = 100;
  static constexpr int ProfiDataLimit = 12;
  static constexpr uint32_t ModuleInfoWaitMs = 100;

  // ---- Modbus RTU and Modbus over UDP (Modbus.cpp) ----
  // A 32-bit register is the Modbus register pair at 2 * Register (plus
  // SiemensRegisterBase for the Siemens numbering), low word first.
  // RTU reads: the value, 0 on failure. RTU writes: 1 or 0.
  int32_t ReadModbusRtu(int Slave, int Register);
  int32_t ReadModbusRtuSiemens(int Slave, int Register);
  int WriteModbusRtu(int Slave, int Register, int32_t Value);
  int WriteModbusRtuSiemens(int Slave, int Register, int32_t Value);
  // Frames with the MBAP header, unit 1. Reads: 1 with *Value set, -1.
  // Writes: 1, 0 on failure, -1 when the device refuses the write.
  int ReadModbusUdp(int Register, int32_t* Value);
  int WriteModbusUdp(int Register, int32_t Value);
  // The same after aiming the UDP client at Address, port 502.
  int ReadModbusUdpAt(std::wstring Address, int Register, int32_t* Value);
  int WriteModbusUdpAt(std::wstring Address, int Register, int32_t Value);
  int32_t ModbusRtuRead(int Slave, uint16_t Start);
  int ModbusRtuWrite(int Slave, uint16_t Start, int32_t Value);
  // The write reply over UDP: 1 acknowledged, -1 refused; throws otherwise.
  int TakeModbusUdpWriteReply();
  // False when the client could not be re-aimed.
  bool RetargetModbusUdp(const std::wstring& Address);
  // CRC-16/MODBUS; 0 for a null buffer.
  static uint16_t ModbusCrc16(const uint8_t* Data, size_t Count);
  // Stores the CRC-16 of Count bytes of Frame after them, low byte first.
  static void PutModbusCrc(uint8_t* Frame, size_t Count);
  // Start address on the wire: 2 * Register + Base, modulo 65536.
  static uint16_t ModbusStart(int Register, uint32_t Base);
  static constexpr uint32_t SiemensRegisterBase = 40000;
  static constexpr int ModbusUdpPort = 502;

  // ---- Modbus data-block upload (DataBlocks.cpp) ----
  // BlockCount 1024-byte blocks into Dest: 1 when all arrived (also for 0
  // blocks), -1 when the start failed, a block failed five times in a row,
  // BlockCount is negative or Dest is null. Leaves the port open.
  int UploadDataBlocks(int Request, int BlockCount, uint8_t* Dest);
  int StartBlockUpload();
  int ReadUploadStatus();
  int RequestUploadHeader(int Request);
  int ReadUploadBlock(int Block);
  // TargetAddress, with 255 replaced by 254.
  int UploadSlave() const;
  static constexpr int32_t RegUploadControl = 16399;
  static constexpr int32_t RegUploadStatus = 16398;
  static constexpr int32_t UploadStartCode = 997;
  static constexpr uint8_t FnUploadHeader = 100;
  static constexpr uint8_t FnUploadBlock = 102;
  static constexpr int UploadBlockSize = 1024;
  static constexpr int UploadAttempts = 5;

  // ---- PROFIBUS DP worker thread (ProfiWorker.cpp) ----
  // On the worker thread: loads prof_dp.dll from DriverFolder (the library's
  // own folder when empty), binds its entry points and starts the driver on
  // the port "COM<ComPort>". False on any failure.
  bool LoadProfibusDriver(int ComPort);
  // Takes one message from the worker thread's queue, collecting the
  // driver's asynchronous result for its notification: 1, or -1 when empty.
  int PumpDriverMessages();
  // Collects the driver's asynchronous result: 1, -1 or 0 (not used).
  int FetchAsyncResult();
  // For the library's unload, after the worker thread was told to terminate
  // and given its time: once the thread has finished, closes a driver that
  // is still started (DPExit) and frees every driver library loaded. While
  // the thread still runs it may be inside a driver call, so the drivers stay
  // loaded. After CloseDriverForExit the process is ending: nothing is freed.
  void UnloadProfibusDriver();
  // Process exit, before the driver's own exit handlers and static
  // destructors run: stops the worker thread (the driver's only caller),
  // closes a started driver (DPExit) and leaves the connection idle. Run with
  // no caller inside an export (NoCallerRunning).
  void CloseDriverForExit();
  // Set by CloseDriverForExit.
  bool DriverClosedForExit = false;
  // DPExit when the driver is started; on the worker thread, or once it has
  // stopped.
  void CloseStartedDriver();
  // True from a successful DPInit to the next DPExit; worker thread only.
  bool DriverStarted = false;
  // A caller's hand-over to the worker: pins the library (see PinLock),
  // then makes the change (a new state or a request) under PinLock.
  template <class Change>
  void HandToWorker(Change change) {
    std::lock_guard<std::mutex> lock(PinLock);
    if (PinHandle == nullptr) {
      PinHandle = platform::PinOwnModule();
      Pinned.exchange(PinHandle != nullptr);
    }
    change();
  }
  // On a caller's thread, inside an export (so the user's own reference
  // keeps the library loaded): gives the library's reference back once the
  // worker has settled, idle or connected with nothing asked. Every export
  // looks at the end of its call.
  void ReleasePinIfSettled();
  bool WorkerSettled() const;
  // Moves WorkerState from the state the worker acted on to its next one,
  // unless a caller asked for an open or a close meanwhile: that request
  // wins and is served on the next turn. True when the state was moved.
  bool AdvanceWorker(int From, int To);

  // ---- PROFIBUS DP operations (ProfiOperations.cpp) ----
  // Callers' side: hand work to the worker thread through WorkerState and
  // the request flags, then wait for it by polling (spinning).
  int OpenProfiConnection();
  int CloseProfiConnection();
  int ReadProfiBusData(TProfiSlaveRecord* Record);
  int WriteProfiBusData(TProfiSlaveRecord* Record);
  int ReadProfiBusRegister(int Register, int32_t* Value);
  int WriteProfiBusRegister(int Register, int Value);
  static uint32_t SwapBytes32(uint32_t value);
  // The number of a new data request.
  uint32_t NextDataRequest();

  // ---- Wi-Fi module AT commands (WifiAt.cpp) ----
  // A missing transport makes every AT operation return false at once.
  bool EnterATMode();
  bool SendAT(std::wstring Command, std::wstring Value, std::vector<std::string>* Reply);
  bool GetAT(std::wstring Command, std::wstring Argument, std::string* Reply);
  bool GetATStatus(std::wstring Command, std::wstring Argument, std::vector<std::string>* Reply);
  bool RunATQuery(std::wstring Command, std::wstring Argument, std::string* Reply, bool Query);
  // Opens the port with fixed time-outs of Ms unless it is open already.
  void ATOpenIfClosed(int Ms);
  // Writes the bytes of Text.
  void ATWrite(std::string_view Text);
  // Port handling and send phase of an exchange: ATOpenIfClosed(Ms), drop
  // stale input (DiscardInput), write Line; a failing write applies
  // PortRuleClose and passes on.
  void ATSendLine(std::string_view Line, int Ms);
  // Passes while the input ring holds bytes: ReceiveAvailable, take one byte,
  // then a pause of PassPauseMs (none for 0). A transport error passes on.
  void ATCollectQueued(std::string& Bytes, uint32_t PassPauseMs);
  // Receive phase of RunATQuery and GetATStatus: ReceiveExact(FirstWait),
  // then ATCollectQueued; a transport error ends it and is absorbed. The
  // bytes collected.
  std::string ATReceiveQueued(uint32_t FirstWait, uint32_t PassPauseMs);
  // Takes reply bytes with the SendAT passes until the module falls silent
  // (a short read, absorbed); the reply's last byte stays in the input ring.
  void ATCollectUntilSilence(std::string& Bytes);
  // Moves one input byte into Bytes (a 0 byte is dropped); false when empty.
  bool ATTakeByte(std::string& Bytes);
  // Spins on the tick count for Ms milliseconds.
  static void ATPause(uint32_t Ms);

  // ---- Wi-Fi scan, AP status, save-and-restart, pass-through exit (WifiModule.cpp) ----
  bool GetWifiScan(std::vector<std::string>* Lines);
  bool GetAPStatus(std::string* Reply, int* StationCount);
  bool SaveATReset(bool Restart);
  bool ExitPassThrough();

  // ---- IO-Link wake-up and network scan (IoLink.cpp) ----
  // 1 with *Reply the first reply byte, -1 bad checksum, -100/-200/-300/-111
  // when opening, sending, receiving or the checksum steps throw.
  int IolinkWakeUp(int* Reply);
  static uint8_t IolinkChecksum(const uint8_t* Data, uint8_t Count);
  int ScanNetwork(std::vector<std::wstring>* Found);

 protected:
  // PROFIBUS DP worker loop (ProfiWorker.cpp).
  void Execute() override;
};

// The process-wide instance, created at load and destroyed by the library's
// unload path (at dlclose, or at process exit after every exit handler). A
// plain constant-initialised pointer: no static destructor touches it. The
// exports read it on their turn (CallerLock.h), and the unload path changes
// it on its turn.
extern TWuxCom* TheWorker;
// True while TheWorker holds the instance: for GetDLLVersion, which takes no
// turn.
bool WorkerAlive();
// Deletes the instance and empties TheWorker; call with no caller inside an
// export (NoCallerRunning).
void DestroyTheWorker();
