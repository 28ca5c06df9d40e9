#pragma once
// The serial test seam's log (platform/win32/DcbLog.h): the file that the
// environment variable WUX_TEST_DCB_LOG names, one line per SetCommState the
// project's DLLs made, with the DCB fields they asked for and the outcome.
// The runner (run-under-wine) names a fresh file for every program run.
//
//   wuxwin::DcbLogFile log;                 // lines from now on
//   ... open a COM port through the library ...
//   for (const wuxwin::DcbRecord& r : log.Records()) EXPECT_EQ(r.Field("BaudRate"), 19200);
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace wuxwin {

struct DcbRecord {
  int Com = 0;
  // The seam's second try with RTS_CONTROL_DISABLE after a refused toggle.
  bool Retry = false;
  bool Accepted = false;
  std::string Outcome;  // "accepted" or "refused, error N"
  std::map<std::string, long long> Fields;
  std::string Line;
  // The field's value; -1 when the line has none.
  long long Field(const std::string& name) const;
};

class DcbLogFile {
 public:
  // Remembers how much the file holds now: Records gives what comes after.
  DcbLogFile();
  // False when WUX_TEST_DCB_LOG is not set (not under the runner).
  bool Available() const { return !path_.empty(); }
  std::vector<DcbRecord> Records() const;
  // The records that are no retry: one per SetCommState the library asked for.
  std::vector<DcbRecord> Requested() const;

 private:
  std::string ReadAll() const;
  std::wstring path_;
  size_t start_ = 0;
};

}  // namespace wuxwin
