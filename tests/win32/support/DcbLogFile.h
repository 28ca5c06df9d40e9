#pragma once
// The serial test seam's log (platform/win32/DcbLog.h), which run-under-wine
// names in WUX_TEST_DCB_LOG for every program run: one entry per
// SetCommState that the project's serial layer made, with the DCB fields it
// asked for and the outcome: what the library asked for, the seam's second
// try without the RTS toggle (Wine refuses it), and the settings put back
// after a refusal. Tests read which line settings a library asked of the
// driver, the RTS toggle included, which Wine itself refuses.
//
//   const size_t mark = wuxwin::ReadDcbLog().size();
//   ... the library sets a COM port's line ...
//   const auto entries = wuxwin::ReadDcbLog();   // entries[mark...] are new
//   EXPECT_EQ(entries[mark].Field("fRtsControl"), RTS_CONTROL_TOGGLE);
//
// or, counting from an object's making:
//
//   wuxwin::DcbLogFile log;
//   ... open a COM port through the library ...
//   for (const wuxwin::DcbRecord& r : log.Requested()) EXPECT_EQ(r.Field("BaudRate"), 19200);
#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace wuxwin {

struct DcbLogEntry {
  int Com = 0;
  // The seam's second try of a refused toggle, with RTS_CONTROL_DISABLE.
  bool Retry = false;
  // The settings in force before a refused SetCommState, put back.
  bool PutBack = false;
  bool Accepted = false;
  unsigned long Error = 0;  // the system's error when refused
  std::map<std::string, unsigned long> Fields;  // "BaudRate", "fRtsControl", ...
  std::string Line;  // the entry as written, for messages

  // The field's value; throws std::out_of_range naming a field the line lacks.
  unsigned long Field(const std::string& name) const;
};

// The log's entries in order; none when WUX_TEST_DCB_LOG is unset or its
// file does not exist yet. Throws std::runtime_error on a line it cannot read.
std::vector<DcbLogEntry> ReadDcbLog();

// An entry as the library tests read it: signed field values (-1 for a
// field the line lacks) and the outcome as text.
struct DcbRecord {
  int Com = 0;
  bool Retry = false;
  bool PutBack = false;
  bool Accepted = false;
  std::string Outcome;  // "accepted" or "refused, error N"
  std::map<std::string, long long> Fields;
  std::string Line;
  long long Field(const std::string& name) const;
};

// The entries written since the object was made.
class DcbLogFile {
 public:
  DcbLogFile();
  // False when WUX_TEST_DCB_LOG is not set (not under the runner).
  bool Available() const;
  std::vector<DcbRecord> Records() const;
  // One per SetCommState the library asked for: no retry, no putting back.
  std::vector<DcbRecord> Requested() const;

 private:
  size_t mark_ = 0;
};

}  // namespace wuxwin
