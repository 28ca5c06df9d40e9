/*
 * Before each test, prepares a private folder holding the program, both DLLs and two setup files.
 * Run then starts the copied program there as a child process with a time limit. Banner and Join
 * build the expected output lines that a run is compared with.
 */
#include "tests/win32/transfer/ProgramFolder.h"

#include <windows.h>

#include <stdexcept>

#include "tests/win32/support/Text.h"
#include "tests/win32/transfer/LoaderDlls.h"
#include "tests/win32/transfer/SetupFiles.h"

namespace wintransfer {

const std::vector<std::string> Banner = {
    "------------------------------",
    "WUX QvmFileLoader Wrapper V2.00.008",
    "------------------------------",
    "Dll versions: V1.03.023, COM_DLL: V1.05.049",
};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void ProgramFolder::SetUp() {
  for (const wchar_t* name : {L"QvmFileLoader.exe", L"Wux_Com_control.dll", L"Wux_QvmFileloader.dll"}) {
    const std::wstring from = BinFolder() + L"\\" + name;
    // FALSE allows overwriting. FAIL returns from SetUp at the first file that cannot be copied,
    // and the fatal failure keeps the test body from running.
    if (!CopyFileW(from.c_str(), (dir / name).c_str(), FALSE)) {
      FAIL() << "cannot copy " << wuxwin::Narrow(from) << ": " << wuxwin::ErrorText(GetLastError());
    }
  }
  WriteSetupFile(dir / L"setup.qvm", File("80", "0", {Rec(20, 5)}));
  WriteSetupFile(dir / L"empty.qvm", File("80", "0", {}));
}

wuxwin::ProgramRun ProgramFolder::Run(const std::vector<std::wstring>& args, const std::vector<std::wstring>& env,
                                      const std::wstring& folder) {
  // The copied program's path comes first, as argv[0], followed by the test's own arguments.
  std::vector<std::wstring> argv{Program()};
  argv.insert(argv.end(), args.begin(), args.end());
  wuxwin::ProgramOptions options;
  options.Environment = env;
  options.Folder = folder;
  // The longest run here: a link poll whose answers all fail, seconds.
  options.LimitMs = 120000;
  return wuxwin::RunProgram(argv, options);
}

}  // namespace wintransfer
