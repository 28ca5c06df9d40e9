/*
 * Builds a COM port scene in the Wine prefix. The constructor takes a port number from a
 * pseudo-terminal added to a motor that is never started. A Linux program then removes that
 * number's dosdevices link or points it at /dev/null. Finally the constructor polls the port until
 * Windows sees the change. The destructor undoes only the /dev/null link and waits for the port to
 * vanish.
 */
#include "tests/win32/transfer/ComScene.h"

#include <windows.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "tests/win32/support/WineSide.h"

namespace wintransfer {

namespace {

enum class PortState { Missing, NotSerial, Serial, Other };

// Opens the port exclusively and classifies it. Not found means no link. Opened but refusing
// GetCommProperties means a non-serial device such as /dev/null. Any other open error is Other.
PortState StateOf(int number) {
  const std::wstring name = L"\\\\.\\COM" + std::to_wstring(number);
  const HANDLE port = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (port == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PortState::Missing : PortState::Other;
  }
  COMMPROP properties{};
  const bool serial = GetCommProperties(port, &properties) != FALSE;
  CloseHandle(port);
  return serial ? PortState::Serial : PortState::NotSerial;
}

// The Linux program that changes the link runs on its own: its effect is
// awaited.
bool AwaitState(int number, PortState state, int limitMs) {
  // The state is checked before the clock, so even a zero limit gives one check. After that,
  // polling repeats every 20 ms.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    if (StateOf(number) == state) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

bool ComScene::Possible(std::string& why) {
  if (!wuxwin::WinePrefix().empty()) return true;
  why = "no Wine prefix (WINEPREFIX) whose COM links could be changed";
  return false;
}

ComScene::ComScene(Kind kind) : kind_(kind) {
  // holder_ is declared before the other members, so it is destroyed last. The port number stays
  // reserved until the destructor's link removal is done.
  number_ = holder_.AddPty();
  link_ = wuxwin::WinePrefix() + "/dosdevices/com" + std::to_string(number_);
  if (kind == NoDevice) {
    wuxwin::StartUnixProgram({"/bin/rm", "-f", link_});
  } else {
    wuxwin::StartUnixProgram({"/bin/ln", "-sfn", "/dev/null", link_});
  }
  // Removal is awaited as Missing, and the /dev/null link as NotSerial.
  if (!AwaitState(number_, kind == NoDevice ? PortState::Missing : PortState::NotSerial, 20000)) {
    throw std::runtime_error("COM" + std::to_string(number_) + " did not change as the scene needs");
  }
}

ComScene::~ComScene() {
  // The server removes only a link that still leads to its motor.
  if (kind_ == NotSerial) {
    wuxwin::StartUnixProgram({"/bin/rm", "-f", link_});
    AwaitState(number_, PortState::Missing, 20000);
  }
}

}  // namespace wintransfer
