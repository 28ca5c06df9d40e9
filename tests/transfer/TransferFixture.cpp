#include "tests/transfer/TransferFixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/qvmgen/QvmWriter.h"

extern char** environ;

namespace transfer_test {

namespace fs = std::filesystem;

void CopyFile(const std::string& from, const std::string& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::status(from).permissions());
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void InstallProgram(const std::string& folder, const std::string& comLibrary,
                    const std::string& loaderLibrary) {
  const std::string bin = WUX_BIN_DIR;
  CopyFile(bin + "/QvmFileLoader", folder + "/QvmFileLoader");
  CopyFile(comLibrary.empty() ? bin + "/Wux_Com_control.so" : comLibrary, folder + "/Wux_Com_control.so");
  CopyFile(loaderLibrary.empty() ? bin + "/Wux_QvmFileloader.so" : loaderLibrary,
           folder + "/Wux_QvmFileloader.so");
}

std::vector<std::string> ProgramRun::Lines() const {
  std::vector<std::string> lines;
  std::stringstream in(Output);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env, const std::string& cwd) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");

  std::vector<std::string> envStore;
  for (char** e = environ; *e != nullptr; ++e) envStore.emplace_back(*e);
  for (const std::string& e : env) envStore.push_back(e);
  std::vector<char*> envp;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> argStore{program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  ProgramRun run;
  if (rc != 0) {
    close(pipeFds[0]);
    throw std::runtime_error("cannot start " + program);
  }
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) run.Output.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
  return run;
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
  return path;
}

}  // namespace transfer_test
