#pragma once
// Connecting to one motor through the communication library: configure the
// link, then poll the link-test register until the motor answers.
#include <cstdint>
#include <string>

constexpr int RegLinkTest = 1;
// One read and up to 50 more.
constexpr int LinkPollReads = 51;

// Reads RegLinkTest at Address (taken anew for every read) until a read
// succeeds, at most LinkPollReads times, processing the application's
// messages after each failed read that another read follows.
bool LinkPoll(const int32_t& Address);

// Configure(ComPort, MotorAddress, 1, 5), then the link poll at MotorAddress.
// 1 and *ConnectedFlag true, EthernetMode false when the motor answered;
// else 0 and *ConnectedFlag false. A missing entry counts as no answer.
int ConnectSerial(int ComPort, bool* ConnectedFlag);

// ConfigureEthernet(Address, LocalAddress), then the link poll at 255.
// 1 and *ConnectedFlag true, EthernetMode true when the motor answered;
// else 0 and *ConnectedFlag false. A missing entry counts as no answer.
int ConnectEthernet(std::wstring Address, std::wstring LocalAddress, bool* ConnectedFlag);
