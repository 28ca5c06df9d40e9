// The IO-Link checksum of the master's reply, through the wake-up export: a
// master status byte for each bit of the seeded byte (status XOR 0x52), so
// that every term of the six folded bits is exercised. The simulated master
// answers with the checksum of its status; the library must accept it.
#include "tests/iolink/IolinkFixture.h"

namespace iolinktest {
namespace {

struct Status {
  uint8_t status;
  uint8_t checksum;  // worked out by hand from the folding rule
};

void PrintTo(const Status& s, std::ostream* os) { *os << "status " << static_cast<int>(s.status); }

class IolinkChecksum : public IolinkMaster, public ::testing::WithParamInterface<Status> {
 protected:
  IolinkChecksum() : IolinkMaster(GetParam().status) {}
};

TEST_P(IolinkChecksum, MastersReplyWithItsChecksumIsAccepted) {
  const Status& s = GetParam();
  ASSERT_EQ(wuxsim::IolinkHandler::Checksum(s.status), s.checksum);
  ASSERT_NO_FATAL_FAILURE(LinkSerial());
  int reply = -1;
  EXPECT_EQ(lib.IolinkMasterWakeUp(&reply), 1) << Traffic();
  EXPECT_EQ(reply, s.status);
}

INSTANTIATE_TEST_SUITE_P(
    SeededBits, IolinkChecksum,
    ::testing::Values(Status{0x53, 0x11}, Status{0x50, 0x21}, Status{0x56, 0x12}, Status{0x5A, 0x22},
                      Status{0x42, 0x14}, Status{0x72, 0x24}, Status{0x12, 0x18}, Status{0xD2, 0x28},
                      // The worked example: 0x05 folds to 0x2E.
                      Status{0x05, 0x2E}),
    [](const auto& info) { return "Status" + std::to_string(info.param.status); });

}  // namespace
}  // namespace iolinktest
