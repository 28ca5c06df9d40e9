/* The exports of the communication library Wux_Com_control.
   Results are 1 for success and 0 for failure unless noted. The functions
   taking std::wstring, std::string or std::vector arguments exist for C++
   callers only. */
#ifndef WUX_COM_CONTROL_H
#define WUX_COM_CONTROL_H

#include <stdint.h>

#include "platform/Stdcall.h"

#ifdef __cplusplus
#include <string>
#include <vector>

#include "comlib/ProfiSlaveRecord.h"
#include "platform/AnsiString.h"
#define WUX_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define WUX_EXPORT extern __attribute__((visibility("default")))
typedef struct TProfiSlaveRecord TProfiSlaveRecord;
#endif

/* Link configuration */
WUX_EXPORT int __stdcall GetDLLVersion(char* Buffer, int* Length);
WUX_EXPORT int __stdcall SetDllPath(const char* Folder);
WUX_EXPORT int __stdcall ConfigureProfibus(int ComPort, int SlaveAddress);
WUX_EXPORT int __stdcall Configure(int ComPort, int MotorAddress, int Reserved, int SlaveAddress);
WUX_EXPORT int __stdcall ConfigureSerial(int ComPort, int BaudRate);
WUX_EXPORT int __stdcall PortConfigure(int BaudRate, int Parity, int StopBits, int ByteSize);
WUX_EXPORT int __stdcall PortConfigureExtended(int ComPort, int BaudRate, int Parity, int StopBits,
                                               int ByteSize);
WUX_EXPORT int __stdcall ChangePort(int ComPort);
WUX_EXPORT int __stdcall SetAddress(int MotorAddress);
WUX_EXPORT int __stdcall SetMotorTypeSelection(int MotorType);
WUX_EXPORT int __stdcall SetModuleTypeSelection(int ModuleType);
/* A bool passed as one byte, of which only the lowest bit counts (a caller
   that passes 2 asks for 0). */
WUX_EXPORT int __stdcall setCacheStatus(unsigned char KeepPortOpen);
WUX_EXPORT int __stdcall OpenPort(void);
WUX_EXPORT int __stdcall ClosePort(void);
WUX_EXPORT int __stdcall CloseAll(void);

/* Native registers */
WUX_EXPORT int __stdcall WriteRegister16(int Address, int Register, int Value);
WUX_EXPORT int __stdcall WriteRegister(int Address, int Register, int Value);
WUX_EXPORT int __stdcall PutRegister16(int Address, int Register, int Value);
WUX_EXPORT int __stdcall PutRegister(int Address, int Register, int Value);
WUX_EXPORT int __stdcall GetRegister16(int Address, int Register, int16_t* Value);
WUX_EXPORT int __stdcall GetRegister(int Address, int Register, int32_t* Value);
WUX_EXPORT int __stdcall ReadRegister16(int Address, int Register);
WUX_EXPORT int __stdcall ReadRegister(int Address, int Register);

/* Module (netX) registers */
WUX_EXPORT int __stdcall WriteNetXRegister(int Register, int Value);
WUX_EXPORT int __stdcall ReadNetXRegister(int Register);
WUX_EXPORT int __stdcall PutNetXRegister(int Register, int Value);
WUX_EXPORT int __stdcall GetNetXRegister(int Register, int32_t* Value);

/* Device commands, ePLC, flash blocks and module data */
WUX_EXPORT int __stdcall cmd_entersafemode(void);
WUX_EXPORT int __stdcall cmd_exitsafemode(void);
WUX_EXPORT int __stdcall cmd_set_defaults(void);
WUX_EXPORT int __stdcall cmd_write_flash(void);
WUX_EXPORT int __stdcall cmd_reset(void);
WUX_EXPORT int __stdcall Put_ePLC(const uint8_t* Data, int Length);
WUX_EXPORT int __stdcall Put_ePLC_cmd(unsigned Command);
WUX_EXPORT int __stdcall Get_FlashDataBlocks(int Address, int StartOffset, int BlockCount, uint8_t* Dest);
WUX_EXPORT int __stdcall GetModuleInfo(uint8_t* Info0, uint8_t* Info1);
WUX_EXPORT int __stdcall GetProfiData(uint8_t* Dest);

/* Modbus RTU, Modbus over UDP and the data-block upload */
WUX_EXPORT int __stdcall WriteRegisterModBus(int Slave, int Register, int Value);
WUX_EXPORT int __stdcall WriteRegisterModBusSiemens(int Slave, int Register, int Value);
WUX_EXPORT int __stdcall ReadRegisterModBus(int Slave, int Register);
WUX_EXPORT int __stdcall ReadRegisterModBusSiemens(int Slave, int Register);
WUX_EXPORT int __stdcall ReadRegisterModBusTCP(int Register, int32_t* Value);
WUX_EXPORT int __stdcall WriteRegisterModBusTCP(int Register, int Value);
WUX_EXPORT int __stdcall GetDataBlocks(int Request, int BlockCount, uint8_t* Dest);

/* PROFIBUS DP */
WUX_EXPORT int __stdcall OpenProfiConnection(void);
WUX_EXPORT int __stdcall CloseProfiConnection(void);
WUX_EXPORT int __stdcall ReadProfiBusData(TProfiSlaveRecord* Record);
WUX_EXPORT int __stdcall WriteProfiBusData(TProfiSlaveRecord* Record);
WUX_EXPORT int __stdcall ReadProfiBusRegister(int Register, int32_t* Value);
WUX_EXPORT int __stdcall WriteProfiBusRegister(int Register, int Value);

/* Wi-Fi module, IO-Link */
WUX_EXPORT int __stdcall EnterATMode(void);
WUX_EXPORT int __stdcall ExitPassThrough(void);
WUX_EXPORT int __stdcall IolinkMasterWakeUp(int* Reply);

#ifdef __cplusplus
/* Exports with C++ standard-library arguments */
WUX_EXPORT int __stdcall ConfigureEthernet(std::wstring Address, std::wstring LocalAddress);
WUX_EXPORT int __stdcall ConfigureEthernetExtended(std::wstring Address, std::wstring LocalAddress,
                                                   int Reserved);
WUX_EXPORT int __stdcall ConfigureModbusTCP(std::wstring Address, std::wstring LocalAddress);
WUX_EXPORT int __stdcall ReadRegisterAdrModBusTCP(std::wstring Address, int Register, int32_t* Value);
WUX_EXPORT int __stdcall WriteRegisterAdrModBusTCP(std::wstring Address, int Register, int Value);
WUX_EXPORT int __stdcall SendAT(std::wstring Command, std::wstring Value,
                                std::vector<AnsiString>* Reply);
WUX_EXPORT int __stdcall GetAT(std::wstring Command, std::wstring Argument, std::string* Reply);
WUX_EXPORT int __stdcall GetATStatus(std::wstring Command, std::wstring Argument,
                                     std::vector<AnsiString>* Reply);
WUX_EXPORT int __stdcall GetAPStatus(std::string* Reply, int* StationCount);
WUX_EXPORT int __stdcall GetWifiScan(std::vector<AnsiString>* Lines);
WUX_EXPORT int __stdcall SaveATReset(bool Restart);
WUX_EXPORT int __stdcall scan_network(std::vector<std::wstring>* Found);
#endif

#endif /* WUX_COM_CONTROL_H */
