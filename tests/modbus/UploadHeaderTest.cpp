// The data-block upload goes on to the blocks whatever became of its header
// request: here the device takes the request and never answers it.
#include "tests/modbus/ModbusFixture.h"

namespace modbustest {
namespace {

using UploadHeader = Motor;

TEST_F(UploadHeader, UnansweredHeaderRequestDoesNotStopTheUpload) {
  Connect(Link::Serial);
  const std::vector<uint8_t> data = Pattern(2 * wuxsim::UploadHandler::BlockSize, 6);
  dev.With([&](wuxsim::DeviceState& s) {
    s.Blobs[wuxsim::UploadHandler::BlocksKey] = data;
    upload_->SilentHeader = true;
    return 0;
  });
  std::vector<uint8_t> dest(data.size(), 0xEE);
  EXPECT_EQ(lib.GetDataBlocks(3, 2, dest.data()), 1) << Traffic();
  EXPECT_EQ(dest, data);

  std::vector<std::string> kinds;
  for (const auto& r : Requests()) kinds.push_back(r.Kind);
  const std::vector<std::string> expected = {"rtu-write", "rtu-read", "header", "block", "block"};
  EXPECT_EQ(kinds, expected) << Traffic();
}

}  // namespace
}  // namespace modbustest
