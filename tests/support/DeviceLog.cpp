/*
 * Filters the simulated device's request log by protocol and writes it out as text for failure
 * messages. Cut shortens long frames to a byte limit.
 */
#include "tests/support/DeviceLog.h"

#include <sstream>

#include "tests/support/Bytes.h"

namespace wuxtest {

std::vector<wuxsim::RequestRecord> Requests(wuxsim::Device& dev, const std::string& protocol) {
  std::vector<wuxsim::RequestRecord> out;
  for (auto& r : dev.Requests()) {
    // An empty protocol keeps every record.
    if (protocol.empty() || r.Protocol == protocol) out.push_back(r);
  }
  return out;
}

namespace {

std::string Cut(const std::vector<uint8_t>& bytes, size_t maxBytes) {
  // Example: with a limit of 4, a 6-byte frame gives the hex of its first 4 bytes followed by "
  // ...". A limit of 0 never cuts.
  if (maxBytes == 0 || bytes.size() <= maxBytes) return Hex(bytes);
  return Hex(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(maxBytes))) + " ...";
}

}  // namespace

std::string Traffic(wuxsim::Device& dev, size_t maxFrameBytes) {
  std::ostringstream out;
  out << "device traffic:\n";
  for (const auto& r : dev.Requests()) {
    // Each record gives two lines: the request frame with its fields and flags, then the reply, or
    // "(nothing)" when there is none.
    out << "  -> " << Cut(r.Frame, maxFrameBytes) << "   (" << r.Protocol << " " << r.Kind << " addr "
        << r.Address << " reg " << r.Register << " value " << r.Value << (r.Dropped ? ", dropped" : "")
        << (r.Answered ? "" : ", unanswered") << ")\n"
        << "  <- " << (r.Reply.empty() ? "(nothing)" : Cut(r.Reply, maxFrameBytes)) << "\n";
  }
  return out.str();
}

}  // namespace wuxtest
