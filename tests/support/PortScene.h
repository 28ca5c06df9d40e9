#pragma once
// What stands behind a COM<n> entry when its port gives no connection, for
// the tests of the reason the program reports: each arrangement sets the
// scene at a path and gives the reason expected ("" when it cannot be had
// here, and the case is skipped).
#include <memory>
#include <string>

#include "tests/support/LineLock.h"
#include "tests/support/PseudoTerminal.h"

namespace wuxtest {

struct PortScene {
  explicit PortScene(std::string path) : com(std::move(path)) {}
  std::string com;  // the COM<n> entry
  std::unique_ptr<PseudoTerminal> line;
  std::unique_ptr<LineHolder> holder;
  // Root is held to the permission bits while the port is looked at.
  bool withoutPermissionBits = false;

  // A pseudo-terminal linked as the entry.
  PseudoTerminal& Line();
};

// The reasons every report of a port problem gives.
inline constexpr const char* ReasonHeld = "held by another program";
inline constexpr const char* ReasonMissing = "no such device";
inline constexpr const char* ReasonNotSerial = "not a serial device";
inline constexpr const char* ReasonNoMotor = "opened, but no motor answered";

// Another program holds the line.
std::string ArrangeHeldLine(PortScene& s);
// Nothing there, or a link to nothing.
std::string ArrangeMissing(PortScene& s);
std::string ArrangeDanglingLink(PortScene& s);
// Something that is no serial line: a regular file, a folder.
std::string ArrangeRegularFile(PortScene& s);
std::string ArrangeFolder(PortScene& s);
// A line of group dialout that nobody may open ("" without such a group).
std::string ArrangeNoPermission(PortScene& s);

}  // namespace wuxtest
