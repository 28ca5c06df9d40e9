/*
 * Connects to one motor: the serial or UDP link is configured through the bound table, then
 * LinkPoll reads the link-test register until a read succeeds, and Outcome records the result in
 * *ConnectedFlag and, on success only, in EthernetMode.
 */
#include "loader/Connect.h"

#include "loader/ComLibraryApi.h"
#include "loader/LoaderState.h"
#include "platform/Application.h"

namespace {

// Fixed arguments of the serial configuration.
constexpr int ConfigureReserved = 1;
constexpr int ConfigureSlaveAddress = 5;

// A failed connect leaves EthernetMode as it was.
int Outcome(bool Answered, bool Ethernet, bool* ConnectedFlag) {
  *ConnectedFlag = Answered;
  if (!Answered) return 0;
  EthernetMode = Ethernet;
  return 1;
}

}  // namespace

bool LinkPoll(const int32_t& Address) {
  for (int read = 1; read <= LinkPollReads; ++read) {
    // The table is read anew each time: a message handler may rebind it.
    const auto getRegister = TComLibraryApi.GetRegister;
    if (getRegister == nullptr) return false;
    int32_t value = 0;
    // Any non-zero result counts as an answer; the register value read is not used.
    if (getRegister(Address, RegLinkTest, &value) != 0) return true;
    // Skipped after the last read, so 51 reads process messages at most 50 times.
    if (read < LinkPollReads) platform::TApplication::ProcessMessages();
  }
  return false;
}

int ConnectSerial(int ComPort, bool* ConnectedFlag) {
  if (TComLibraryApi.Configure == nullptr) return Outcome(false, false, ConnectedFlag);
  TComLibraryApi.Configure(ComPort, MotorAddress, ConfigureReserved, ConfigureSlaveAddress);
  return Outcome(LinkPoll(MotorAddress), false, ConnectedFlag);
}

int ConnectEthernet(std::wstring Address, std::wstring LocalAddress, bool* ConnectedFlag) {
  if (TComLibraryApi.ConfigureEthernet == nullptr) return Outcome(false, true, ConnectedFlag);
  TComLibraryApi.ConfigureEthernet(Address, LocalAddress);
  // LinkPoll rereads Address by reference each time; a local copy keeps the polled address fixed
  // while messages are processed.
  const int32_t address = DefaultMotorAddress;
  return Outcome(LinkPoll(address), true, ConnectedFlag);
}
