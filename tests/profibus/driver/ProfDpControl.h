#pragma once
// Control functions of the test stand-in for prof_dp.dll (prof_dp.so on
// Linux). A test opens the same file (dlopen, or LoadLibrary with the same
// path on Windows; it is then the same loaded library as the one the worker
// thread uses) and binds these by name. They use the C calling convention
// on Windows too.
//
// The stand-in simulates one DP slave:
// - input image: ProfDpSimSetInput sets the input bytes that DPReadSlaveData
//   delivers (at least 8; input byte 8 is replaced by the status byte);
// - status byte: the code set with "StatusCode" (low four bits), plus 0x40
//   while "ReadReady" is 1, plus 0x80 while "WriteAcknowledge" is 1 and the
//   last output carried the handshake byte 0xF0;
// - register exchange: an output with the handshake byte 0xF0 is a command.
//   A register number in output byte 6 asks to read that register: its value
//   goes into input bytes 1-4, most significant first. Otherwise output byte
//   5 names the register that takes the value in output bytes 1-4.
// - notification: after a DPOpenSlave that answers 20 its communication
//   thread (started by DPEnableCommThread) posts the user message with
//   wParam 1 (or "OpenNoticeMessage" with wParam 0) after
//   "OpenNoticeDelayMs"; "OpenNotice" 0 posts nothing.
#include <cstdint>

extern "C" {

// Sets a setting by name; 0, or -1 for an unknown name. Settings and their
// defaults: InitResult 0, SetUserMsgResult 0, EnableCommThreadResult 0,
// OpenSlaveResult 20, ReadResult 0, WriteResult 0, OpenNotice 1,
// OpenNoticeMessage 0, OpenNoticeDelayMs 20, StatusCode 0, ReadReady 1,
// WriteAcknowledge 1.
typedef int (*ProfDpSimSetFn)(const char* name, int64_t value);
// Reads a value by name into *value; 0, or -1 for an unknown name. Besides
// the settings: InitBoard, UserBoard, UserThreadId, UserMessage, UserMask,
// CommEnable, CommThreadRunning, OpenSlave, OpenMode, ReadSlave, ReadMode,
// WriteSlave, and the call counts DPInit, DPExit, DPSetUserMsg,
// DPEnableCommThread, DPOpenSlave, DPGetAsyncResult, DPReadSlaveData,
// DPWriteSlaveData.
typedef int (*ProfDpSimGetFn)(const char* name, int64_t* value);
// Input image for DPReadSlaveData (length 8 to 255).
typedef int (*ProfDpSimSetInputFn)(const uint8_t* bytes, int length);
// The port name given to DPInit, NUL-terminated into buffer; its length.
typedef int (*ProfDpSimPortNameFn)(char* buffer, int size);
// Copies of the record given to DPOpenSlave, of the last output written
// (the whole record of the last DPWriteSlaveData) and of the last command
// (the record of the last DPWriteSlaveData with handshake 0xF0); 0, or -1
// when there was none.
typedef int (*ProfDpSimRecordFn)(uint8_t* record1312);
// The simulated slave's registers.
typedef int (*ProfDpSimRegisterFn)(int reg, int32_t* value);
typedef int (*ProfDpSimSetRegisterFn)(int reg, int32_t value);
// File that the stand-in writes when it is unloaded: the line
// "DPExit <count> CommThreadRunning <0|1>", then "DPInit <count>", on
// Windows the line "torn down at process end" when the process was ending
// (its threads killed, the communication thread among them), then one line
// "called after teardown: <entry point>" for each call that came after.
typedef int (*ProfDpSimUnloadReportFn)(const char* path);

}
