/* Wux_Com_control.h: the 65 exports of the communication library
   (Wux_Com_control.dll on Windows, Wux_Com_control.so on Linux), for C and
   C++. Needs nothing but this file.

   Windows (32-bit): undecorated __stdcall exports. Load the DLL with
   LoadLibraryW and bind the names with GetProcAddress (as QvmFileLoader
   does), or link its import library.
   Linux: the file has no "lib" prefix, so name it whole:
     cc prog.c -I PREFIX/include -L PREFIX/bin -l:Wux_Com_control.so -Wl,-rpath,PREFIX/bin
   or load it at run time with dlopen and bind the names with dlsym; the
   functions use the ordinary C calling convention there.

   Both this library and the loader library Wux_QvmFileloader export
   functions named Configure, ConfigureEthernet and GetDLLVersion, with other
   meanings. A program linked against both gets each of these three names
   from whichever library comes first on the link line; the other library's
   function of that name cannot be reached by name. Such a program loads the
   libraries at run time and binds each name in its own library's handle (as
   QvmFileLoader does). For the same reason this header and
   Wux_QvmFileloader.h cannot both be included in one translation unit.

   Results: 1 for success and 0 for failure unless noted. Output buffers
   belong to the caller and carry no size argument; their sizes are noted.
   The library may be called from several threads; it takes the calls one at
   a time, in the order they came: a call waits for the one that runs (a
   network scan up to 20 s) and those already waiting, never for further
   calls of a thread that loops. The PROFIBUS calls that wait for the driver
   (OpenProfiConnection, the data and register exchanges) let other calls
   through while they wait, so that ClosePort or CloseProfiConnection from
   another thread is not held up; they take their turns among themselves.
   GetDLLVersion takes no turn and answers at once.
   CloseProfiConnection always closes, from any thread; a PROFIBUS write that
   returns a failure never reaches the slave later.
   Process exit on Linux: a call in flight finishes within its own limit
   before the library's instance goes, after every exit handler; later calls
   return their failure value. A PROFIBUS connection open at exit is closed
   (DPExit) before the driver's own teardown. An exit that begins on the
   very thread that is inside a call (a signal handler calling exit()) cuts
   that call short and ends the process at once. On Windows the system ends
   the process's other threads first, wherever they are: the library then
   leaves everything to the process's end. Unloading the library while
   another thread is inside one of its calls is the caller's error. An
   unload while the worker thread is still inside the PROFIBUS driver for an
   earlier call only drops the caller's reference: the library stays loaded
   until a later call finds the worker settled, or until the process ends.

   Serial port number n is \\.\COMn on Windows. On Linux it is the entry
   COM<n> of the folder that the environment variable WUX_COM_DIR names
   (usually a symlink to a tty such as /dev/ttyUSB0) whenever that variable
   is set and not empty, even when no such folder exists (the port then
   fails to open); a relative folder is taken from the current directory
   when the port is opened. With WUX_COM_DIR unset or empty it is
   /dev/ttyS<n-1>.

   The eleven exports at the end take C++ standard-library objects
   (std::wstring by value, std::string*, std::vector*): the Ethernet and
   Modbus-over-UDP set-up, the Modbus-over-UDP calls with an address, the
   Wi-Fi module's AT texts and the network scan. They are declared only when
   this header is compiled as C++, and only a C++ caller built with the same
   standard library (GNU libstdc++ of the same compiler; wchar_t of 16 bits
   on Windows, 32 on Linux) can call them; a C program has no way to build
   their arguments. */
#ifndef WUX_COM_CONTROL_H
#define WUX_COM_CONTROL_H

#include <stdint.h>

#ifdef __cplusplus
#include <string>
#include <vector>
#endif

/* WUX_COM_API: exported by the library, imported by its callers.
   WUX_COM_CALL: the calling convention of every export. */
#if defined(_WIN32)
#if defined(WUX_COM_CONTROL_BUILD)
#define WUX_COM_API __declspec(dllexport)
#else
#define WUX_COM_API __declspec(dllimport)
#endif
#define WUX_COM_CALL __stdcall
#elif defined(__GNUC__)
#define WUX_COM_API __attribute__((visibility("default")))
#define WUX_COM_CALL
#else
#define WUX_COM_API
#define WUX_COM_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The record of ReadProfiBusData and WriteProfiBusData: input length at byte
   778, input bytes from 779; output length at byte 521, output bytes from 522. */
typedef struct TProfiSlaveRecord {
  uint8_t Bytes[1312];
} TProfiSlaveRecord;

/* Link configuration */
/* Buffer: at least 10 bytes ("V1.05.049" and its NUL); *Length gets 9. */
WUX_COM_API int WUX_COM_CALL GetDLLVersion(char* Buffer, int* Length);
/* Folder of the PROFIBUS driver prof_dp.dll (prof_dp.so on Linux), in the
   system's 8-bit form (the ANSI code page on Windows, UTF-8 on Linux); 0
   when it is no folder. */
WUX_COM_API int WUX_COM_CALL SetDllPath(const char* Folder);
WUX_COM_API int WUX_COM_CALL ConfigureProfibus(int ComPort, int SlaveAddress);
/* A serial link on ComPort at 19200 baud; Reserved is not read. */
WUX_COM_API int WUX_COM_CALL Configure(int ComPort, int MotorAddress, int Reserved, int SlaveAddress);
WUX_COM_API int WUX_COM_CALL ConfigureSerial(int ComPort, int BaudRate);
WUX_COM_API int WUX_COM_CALL PortConfigure(int BaudRate, int Parity, int StopBits, int ByteSize);
WUX_COM_API int WUX_COM_CALL PortConfigureExtended(int ComPort, int BaudRate, int Parity, int StopBits, int ByteSize);
WUX_COM_API int WUX_COM_CALL ChangePort(int ComPort);
/* Result: the address now stored. */
WUX_COM_API int WUX_COM_CALL SetAddress(int MotorAddress);
/* Result: the motor class 0 to 3. */
WUX_COM_API int WUX_COM_CALL SetMotorTypeSelection(int MotorType);
WUX_COM_API int WUX_COM_CALL SetModuleTypeSelection(int ModuleType);
/* 1: the port stays open between calls. Result: the stored flag. The flag
   travels as one byte of which only the lowest bit counts (2 asks for 0). */
WUX_COM_API int WUX_COM_CALL setCacheStatus(unsigned char KeepPortOpen);
WUX_COM_API int WUX_COM_CALL OpenPort(void);
/* Result: always 0. */
WUX_COM_API int WUX_COM_CALL ClosePort(void);
WUX_COM_API int WUX_COM_CALL CloseAll(void);

/* Native registers. Write*: one attempt; Put* and Get*: up to 10 attempts.
   ReadRegister and ReadRegister16 return the value, 0 also on failure. */
WUX_COM_API int WUX_COM_CALL WriteRegister16(int Address, int Register, int Value);
WUX_COM_API int WUX_COM_CALL WriteRegister(int Address, int Register, int Value);
WUX_COM_API int WUX_COM_CALL PutRegister16(int Address, int Register, int Value);
WUX_COM_API int WUX_COM_CALL PutRegister(int Address, int Register, int Value);
WUX_COM_API int WUX_COM_CALL GetRegister16(int Address, int Register, int16_t* Value);
WUX_COM_API int WUX_COM_CALL GetRegister(int Address, int Register, int32_t* Value);
WUX_COM_API int WUX_COM_CALL ReadRegister16(int Address, int Register);
WUX_COM_API int WUX_COM_CALL ReadRegister(int Address, int Register);

/* Module (netX) registers; ReadNetXRegister returns the value. */
WUX_COM_API int WUX_COM_CALL WriteNetXRegister(int Register, int Value);
WUX_COM_API int WUX_COM_CALL ReadNetXRegister(int Register);
WUX_COM_API int WUX_COM_CALL PutNetXRegister(int Register, int Value);
WUX_COM_API int WUX_COM_CALL GetNetXRegister(int Register, int32_t* Value);

/* Device commands, ePLC, flash blocks and module data */
WUX_COM_API int WUX_COM_CALL cmd_entersafemode(void);
WUX_COM_API int WUX_COM_CALL cmd_exitsafemode(void);
WUX_COM_API int WUX_COM_CALL cmd_set_defaults(void);
WUX_COM_API int WUX_COM_CALL cmd_write_flash(void);
WUX_COM_API int WUX_COM_CALL cmd_reset(void);
/* Result: Length on success, else 0. Null Data or a negative Length is
   refused with 0 before anything is sent. */
WUX_COM_API int WUX_COM_CALL Put_ePLC(const uint8_t* Data, int Length);
/* Result: -1 for a Command of 256 or more. */
WUX_COM_API int WUX_COM_CALL Put_ePLC_cmd(unsigned Command);
/* Dest: BlockCount x 128 bytes. Result 1, or -1 on failure. */
WUX_COM_API int WUX_COM_CALL Get_FlashDataBlocks(int Address, int StartOffset, int BlockCount, uint8_t* Dest);
/* Info0, Info1: one byte each. Result 1 or a negative code. */
WUX_COM_API int WUX_COM_CALL GetModuleInfo(uint8_t* Info0, uint8_t* Info1);
/* Dest: 12 bytes, left unchanged when the read fails. */
WUX_COM_API int WUX_COM_CALL GetProfiData(uint8_t* Dest);

/* Modbus RTU, Modbus over UDP and the data-block upload. The Modbus reads
   return the value, 0 also on failure. */
WUX_COM_API int WUX_COM_CALL WriteRegisterModBus(int Slave, int Register, int Value);
WUX_COM_API int WUX_COM_CALL WriteRegisterModBusSiemens(int Slave, int Register, int Value);
WUX_COM_API int WUX_COM_CALL ReadRegisterModBus(int Slave, int Register);
WUX_COM_API int WUX_COM_CALL ReadRegisterModBusSiemens(int Slave, int Register);
WUX_COM_API int WUX_COM_CALL ReadRegisterModBusTCP(int Register, int32_t* Value);
WUX_COM_API int WUX_COM_CALL WriteRegisterModBusTCP(int Register, int Value);
/* Dest: BlockCount x 1024 bytes. */
WUX_COM_API int WUX_COM_CALL GetDataBlocks(int Request, int BlockCount, uint8_t* Dest);

/* PROFIBUS DP, through the outside driver prof_dp.dll (prof_dp.so on Linux) */
WUX_COM_API int WUX_COM_CALL OpenProfiConnection(void);
WUX_COM_API int WUX_COM_CALL CloseProfiConnection(void);
WUX_COM_API int WUX_COM_CALL ReadProfiBusData(TProfiSlaveRecord* Record);
WUX_COM_API int WUX_COM_CALL WriteProfiBusData(TProfiSlaveRecord* Record);
WUX_COM_API int WUX_COM_CALL ReadProfiBusRegister(int Register, int32_t* Value);
WUX_COM_API int WUX_COM_CALL WriteProfiBusRegister(int Register, int Value);

/* Wi-Fi module, IO-Link */
WUX_COM_API int WUX_COM_CALL EnterATMode(void);
WUX_COM_API int WUX_COM_CALL ExitPassThrough(void);
#ifdef __cplusplus
WUX_COM_API int WUX_COM_CALL SaveATReset(bool Restart);
#else
WUX_COM_API int WUX_COM_CALL SaveATReset(_Bool Restart);
#endif
/* *Reply: the master's reply byte. Result 1, or a negative code. */
WUX_COM_API int WUX_COM_CALL IolinkMasterWakeUp(int* Reply);

#ifdef __cplusplus
/* Exports with C++ standard-library arguments: C++ callers only. */
WUX_COM_API int WUX_COM_CALL ConfigureEthernet(std::wstring Address, std::wstring LocalAddress);
WUX_COM_API int WUX_COM_CALL ConfigureEthernetExtended(std::wstring Address, std::wstring LocalAddress, int Reserved);
WUX_COM_API int WUX_COM_CALL ConfigureModbusTCP(std::wstring Address, std::wstring LocalAddress);
WUX_COM_API int WUX_COM_CALL ReadRegisterAdrModBusTCP(std::wstring Address, int Register, int32_t* Value);
WUX_COM_API int WUX_COM_CALL WriteRegisterAdrModBusTCP(std::wstring Address, int Register, int Value);
WUX_COM_API int WUX_COM_CALL SendAT(std::wstring Command, std::wstring Value, std::vector<std::string>* Reply);
WUX_COM_API int WUX_COM_CALL GetAT(std::wstring Command, std::wstring Argument, std::string* Reply);
WUX_COM_API int WUX_COM_CALL GetATStatus(std::wstring Command, std::wstring Argument, std::vector<std::string>* Reply);
WUX_COM_API int WUX_COM_CALL GetAPStatus(std::string* Reply, int* StationCount);
WUX_COM_API int WUX_COM_CALL GetWifiScan(std::vector<std::string>* Lines);
/* Result: the number of devices found (the scan listens for 20 s). */
WUX_COM_API int WUX_COM_CALL scan_network(std::vector<std::wstring>* Found);
#endif

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* WUX_COM_CONTROL_H */
