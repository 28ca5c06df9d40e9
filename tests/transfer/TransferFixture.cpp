/*
 * Holds helpers shared by the transfer tests. They install the console program and its two
 * libraries into a test folder, run it to the end, and turn a SetupFile into a .qvm file through
 * the generator. A test installs the program, writes a setup file, and then runs the program with
 * the folder's COM directory in its environment.
 */
#include "tests/transfer/TransferFixture.h"

#include <filesystem>
#include <fstream>

#include "tests/qvmgen/QvmWriter.h"

namespace transfer_test {

namespace fs = std::filesystem;

void CopyFile(const std::string& from, const std::string& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  // Applies the source's permissions to the copy, so the installed program keeps its execute bits.
  fs::permissions(to, fs::status(from).permissions());
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void InstallProgram(const std::string& folder, const std::string& comLibrary,
                    const std::string& loaderLibrary) {
  const std::string bin = WUX_BIN_DIR;
  CopyFile(bin + "/QvmFileLoader", folder + "/QvmFileLoader");
  // An empty path takes the built library from WUX_BIN_DIR. The copy always gets the fixed name,
  // so a test can put another library in its place.
  CopyFile(comLibrary.empty() ? bin + "/Wux_Com_control.so" : comLibrary, folder + "/Wux_Com_control.so");
  CopyFile(loaderLibrary.empty() ? bin + "/Wux_QvmFileloader.so" : loaderLibrary,
           folder + "/Wux_QvmFileloader.so");
}

const std::vector<std::string> Banner = {
    "------------------------------",
    "WUX QvmFileLoader Wrapper V2.00.008",
    "------------------------------",
    "Dll versions: V1.03.023, COM_DLL: V1.05.049",
};

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env, const std::string& cwd) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  return wuxtest::RunToEnd(argv, env, cwd);
}

void ProgramFolder::SetUp() {
  InstallProgram(dir.Path());
  // Every ProgramFolder test starts with the program, an empty com folder, and a default setup of
  // motor type 80 with register 20 set to 5.
  fs::create_directory(dir / "com");
  WriteSetupFile(dir / "setup.qvm", File("80", "0", {{20, 5}}));
}

ProgramRun ProgramFolder::Run(const std::vector<std::string>& args, std::vector<std::string> env,
                              const std::string& cwd) {
  // env is taken by value, so appending the COM directory after the test's own variables leaves
  // the caller's list unchanged.
  env.push_back(ComDir());
  return RunProgram(dir / "QvmFileLoader", args, env, cwd);
}

SetupFile File(const std::string& motorType, const std::string& moduleType, std::vector<Record> records) {
  SetupFile f;
  f.MotorType = motorType;
  f.ModuleType = moduleType;
  f.Records = std::move(records);
  return f;
}

std::string WriteSetupFile(const std::string& path, const SetupFile& file) {
  qvmgen::QvmFile qvm;
  qvm.KelvarVersion = file.KelvarVersion;
  qvm.MotorType = file.MotorType;
  qvm.ModuleType = file.ModuleType;
  // Every generated file is marked online, whatever the SetupFile holds.
  qvm.OnlineMode = "Yes";
  for (const Record& r : file.Records) {
    qvmgen::Record record;
    record.RegNo = r.RegNo;
    record.RegValue = r.RegValue;
    record.FromBit = r.FromBit;
    record.ToBit = r.ToBit;
    record.BitMask = r.BitMask;
    qvm.Records.push_back(record);
  }
  // No records: no entry (a load starts from no states).
  if (file.Records.empty()) qvm.WithControlSetup = false;
  qvm.Eplc = file.Eplc;
  qvmgen::WriteQvm(path, qvm);
  // The path is returned so the call can stand where a file path is needed, as the end-case
  // lambdas use it.
  return path;
}

}  // namespace transfer_test
