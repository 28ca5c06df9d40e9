// QvmFileLoader: transfers one setup file (.qvm) into a motor on a serial
// port. Loads the communication library and the loader library from its own
// folder, hands the first to the second, checks its arguments, connects,
// transfers and ends with the transfer's result as its exit code.
//
//   QvmFileLoader [Filename.qvm] [x] [F] [S]
//
// Exit codes: -1 libraries missing, a bad argument or no such file; -2 a COM
// port number outside 0..255; -3 no connection (with a line on why the port
// gave none); -4 an error in the program itself (the loader's exports never
// throw); otherwise the transfer's result (0 counted as 1), in the form the
// system carries to the caller (platform::ProcessExitCode: where only an
// exit code's low byte arrives, a header error 0x80000000 + code leaves as
// 128 + code, as 0x80000001 would read as 1, success). An interrupt during
// the transfer (platform/Interrupt.h) ends the program with one line that
// says so.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Interrupt.h"
#include "platform/Module.h"
#include "platform/Process.h"
#include "platform/SerialPort.h"
#include "platform/Stdcall.h"
#include "platform/Text.h"
#include "transport/TSerErr.h"

namespace {

using platform::HMODULE;

// The loader exports the program uses, looked up by name in this order.
struct TLoaderLibraryApi {
  int(__stdcall* SetComDLL)(HMODULE ComLibrary) = nullptr;
  int(__stdcall* Configure)(int ComPort) = nullptr;
  void* ConfigureEthernet = nullptr;  // required, never called
  int(__stdcall* wTransferFile)(std::wstring FileName, bool SaveInFlash,
                                bool WriteIpSettings) = nullptr;
  int(__stdcall* GetDLLVersion)(char* Buffer, int* Length) = nullptr;
};

constexpr int CliVersionBufferSize = 100;
constexpr int ExitBindFailed = -1;
constexpr int ExitBadArgument = -1;
constexpr int ExitIllegalPort = -2;
constexpr int ExitNoConnection = -3;
constexpr int ExitAborted = -4;

const char* const Separator = "------------------------------";

template <typename Fn>
Fn Bind(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(platform::GetProcAddress(module, name));
}

// Loads both libraries from the program's folder, which becomes the current
// directory, and binds the loader's exports. 1 when everything is there.
int BindLibraries(const std::wstring& programPath, TLoaderLibraryApi& api) {
  const std::wstring programFolder = platform::ExtractFileDir(programPath);
  if (!platform::SetCurrentDirectoryW(programFolder)) return ExitBindFailed;

  std::wstring folder;
  try {
    folder = std::filesystem::current_path().wstring();
  } catch (const std::exception&) {
    return ExitBindFailed;
  }
  const HMODULE comLibrary = platform::LoadLibraryW(folder + L"\\Wux_Com_control.dll");
  if (comLibrary == nullptr) return ExitBindFailed;
  const HMODULE loaderLibrary = platform::LoadLibraryW(folder + L"\\Wux_QvmFileloader.dll");
  if (loaderLibrary == nullptr) return ExitBindFailed;

  api.SetComDLL = Bind<decltype(api.SetComDLL)>(loaderLibrary, "SetComDLL");
  api.Configure = Bind<decltype(api.Configure)>(loaderLibrary, "Configure");
  api.ConfigureEthernet = platform::GetProcAddress(loaderLibrary, "ConfigureEthernet");
  api.wTransferFile = Bind<decltype(api.wTransferFile)>(loaderLibrary, "wTransferFile");
  api.GetDLLVersion = Bind<decltype(api.GetDLLVersion)>(loaderLibrary, "GetDLLVersion");

  if (api.SetComDLL == nullptr) return ExitBindFailed;
  // A communication library that the loader cannot bind would leave the
  // loader nothing to call: report it like a missing library.
  if (api.SetComDLL(comLibrary) < 0) return ExitBindFailed;

  const bool complete = api.Configure != nullptr && api.ConfigureEthernet != nullptr &&
                        api.wTransferFile != nullptr && api.GetDLLVersion != nullptr;
  return complete ? 1 : ExitBindFailed;
}

// Each line leaves at once, also into a pipe or a file, so that a log shows
// where a long wait stands and an interrupted run keeps what was printed.
void PrintLine(const std::string& text) { std::cout << text << '\n' << std::flush; }

void PrintMissingLibraries() {
  PrintLine("dll's are missing or corrupted!");
  PrintLine("needed:");
  PrintLine("Wux_Com_control.dll");
  PrintLine("Wux_QvmFileloader.dll");
}

void PrintBanner() {
  PrintLine(Separator);
  PrintLine("WUX QvmFileLoader Wrapper V2.00.008");
  PrintLine(Separator);
}

void PrintVersions(const TLoaderLibraryApi& api) {
  char buffer[CliVersionBufferSize] = {};
  int length = 0;
  if ((api.GetDLLVersion(buffer, &length) & 1) == 1) {
    buffer[CliVersionBufferSize - 1] = '\0';
    PrintLine(std::string("Dll versions: ") + buffer);
  }
}

void PrintUsage() {
  PrintLine("Usage:QvmFileLoader [Filename.qvm] [x] [F] [S]");
  PrintLine("X: Comport number, exc. COM1 enter 1");
  PrintLine("F: save in flash option, exc. do save in flash enter 1 otherwise leave empty or enter 0");
  PrintLine("S: silent or not, if left out or = 1, then it will be silent otherwise it will return status text's");
  PrintLine("   errors are always printet regardless of this setting.");
  PrintLine(" exc. load Setup1_Vyr40 and use COM4 do save in flash.");
  PrintLine("QvmFileLoader Setup1_Vyr60.qvm 4 1");
  PrintLine("application returns 1 = ok, anything else = !ok ");
  PrintLine("");
  PrintLine(Separator);
}

// The line an interrupt leaves when it ends the program during the transfer.
// The motor is not tidied up: it may stay in safe mode with part of the
// setup written, which the next full transfer completes.
std::string InterruptedLine(int signalNumber) {
  return "Transfer interrupted by signal " + std::to_string(signalNumber) +
         ": the motor may be left in safe mode with part of its setup written; run the transfer again to "
         "complete it.";
}

// A decimal number as std::stoi reads it: leading blanks, a sign, the digits
// up to the first other character; false without a digit or beyond 32 bits.
bool ReadNumber(const std::wstring& text, int& value) {
  try {
    value = std::stoi(text, nullptr, 10);
    return true;
  } catch (const std::invalid_argument&) {
    return false;
  } catch (const std::out_of_range&) {
    return false;
  }
}

int Run(const std::vector<std::wstring>& args) {
  TLoaderLibraryApi api;
  if (BindLibraries(platform::GetModuleFileNameW(nullptr), api) < 0) {
    PrintMissingLibraries();
    return ExitBindFailed;
  }

  PrintBanner();
  PrintVersions(api);

  // args[0] is the program itself.
  if (args.size() < 3) {
    PrintUsage();
    return ExitBadArgument;
  }

  bool saveInFlash = false;
  int number = 0;
  if (args.size() >= 4) {
    if (!ReadNumber(args[3], number)) {
      PrintLine(" Parameter [F] is not a number");
      return ExitBadArgument;
    }
    saveInFlash = number > 0;
  }
  if (args.size() >= 5) {
    if (!ReadNumber(args[4], number)) {
      PrintLine(" Parameter [S] is not a number");
      return ExitBadArgument;
    }
  }

  const std::wstring fileName = args[1];
  if (!platform::FileExists(fileName) && !platform::DirectoryExists(fileName)) {
    PrintLine("Couldnt find the file: " + platform::WideToNarrowFileName(fileName));
    return ExitBadArgument;
  }

  int port = 0;
  if (!ReadNumber(args[2], port)) {
    PrintLine(" Parameter [X] is not a number");
    return ExitBadArgument;
  }
  if (port < 0 || port > 255) {
    PrintLine("Illegal COM port number! " + std::to_string(port));
    return ExitIllegalPort;
  }

  if (api.Configure(port) != 1) {
    PrintLine("Could not open port: COM" + std::to_string(port));
    // The libraries give no reason: the program looks at the port itself.
    PrintLine(platform::DescribePortProblem(port));
    return ExitNoConnection;
  }

  PrintLine("Transfering file... Please wait ");
  platform::ArmInterruptLine(InterruptedLine);
  int32_t result = api.wTransferFile(std::wstring(fileName), saveInFlash, false);
  platform::DisarmInterruptLine();
  if (result == 0) result = 1;
  PrintLine("Transfer finished, retuncode: " + std::to_string(result) + " : " +
            (result == 1 ? "Passed" : "Failed"));
  return platform::ProcessExitCode(result);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::wstring> args = platform::CommandLineArguments(argc, argv);

  int exitCode = ExitAborted;
  try {
    exitCode = Run(args);
  } catch (const TSerErr& e) {
    PrintLine(std::string("Aborted, communication error: ") + e.Message);
  } catch (int code) {
    PrintLine("Aborted, error code: " + std::to_string(code));
  } catch (const std::exception& e) {
    PrintLine(std::string("Aborted, error: ") + e.what());
  } catch (...) {
    PrintLine("Aborted by an unknown error");
  }
  return exitCode;
}
