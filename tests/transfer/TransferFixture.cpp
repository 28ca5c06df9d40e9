#include "tests/transfer/TransferFixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/Text.h"

extern char** environ;

namespace transfer_test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  char pattern[] = "/tmp/wux-transfer-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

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

Libraries LoadLibraries() {
  const std::wstring bin = platform::FileNameToWide(WUX_BIN_DIR);
  Libraries libs;
  libs.Com = platform::LoadLibraryW(bin + L"\\Wux_Com_control.dll");
  libs.Loader = platform::LoadLibraryW(bin + L"\\Wux_QvmFileloader.dll");
  if (libs.Com == nullptr || libs.Loader == nullptr) throw std::runtime_error("libraries not loadable");
  auto bind = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(platform::GetProcAddress(libs.Loader, name));
    if (fn == nullptr) throw std::runtime_error(std::string("loader lacks ") + name);
  };
  bind(libs.SetComDLL, "SetComDLL");
  bind(libs.ConfigureEthernet, "ConfigureEthernet");
  bind(libs.Configure, "Configure");
  bind(libs.wTransferFile, "wTransferFile");
  bind(libs.TransferFile, "TransferFile");
  return libs;
}

namespace {

// Windows-1252 characters of the bytes 0x80..0x9F; the five it leaves
// unassigned stand for themselves.
const char32_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Base64(const std::string& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                       static_cast<uint8_t>(bytes[i + 2]);
    for (int k = 3; k >= 0; --k) out += alphabet[(v >> (6 * k)) & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The "ControlSetup" value: record text, zlib, bytes as Windows-1252
// characters, UTF-8, Base64.
std::string ControlSetupValue(const std::vector<Record>& records) {
  std::string text;
  for (const Record& r : records) {
    text += std::to_string(r.RegNo) + ";" + std::to_string(r.RegValue) + ";1.0;4;" +
            std::to_string(r.FromBit) + ";" + std::to_string(r.ToBit) + ";" + std::to_string(r.BitMask) + ";";
  }
  uLongf size = compressBound(text.size());
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                text.size(), Z_DEFAULT_COMPRESSION) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  packed.resize(size);
  std::string utf8;
  for (char ch : packed) {
    const auto b = static_cast<uint8_t>(ch);
    AppendUtf8(utf8, b >= 0x80 && b <= 0x9F ? Cp1252High[b - 0x80] : char32_t{b});
  }
  return Base64(utf8);
}

}  // namespace

std::string WriteSetupFile(const std::string& path, const SetupFile& file) {
  std::string text;
  text += "[Kelvar Version: " + file.KelvarVersion + "]\r\n";
  text += "[Motor type: " + file.MotorType + "]\r\n";
  text += "[ModuleType: " + file.ModuleType + "]\r\n";
  text += "[OnlineMode: Yes]\r\n";
  if (file.WithControlSetup) {
    text += "ControlSetup =" + (file.Records.empty() ? std::string() : ControlSetupValue(file.Records)) + "\r\n";
  }
  text += "eplc_binary =" + Base64(std::string(file.Eplc.begin(), file.Eplc.end())) + "\r\n";
  WriteFile(path, text);
  return path;
}

}  // namespace transfer_test
