/*
 * Each Arrange function builds one situation at the scene's com path and returns the reason a test
 * should expect, or "" when it can't be built; the scene's members keep what was made alive for
 * the test.
 */
#include "tests/support/PortScene.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace wuxtest {

namespace fs = std::filesystem;

PseudoTerminal& PortScene::Line() {
  // Assigning destroys any earlier line first, which removes its link, before the new one links
  // itself at com.
  line = std::make_unique<PseudoTerminal>();
  line->LinkAs(com);
  return *line;
}

std::string ArrangeHeldLine(PortScene& s) {
  s.holder = std::make_unique<LineHolder>(s.Line().SlavePath());
  return ReasonHeld;
}

std::string ArrangeMissing(PortScene&) { return ReasonMissing; }

std::string ArrangeDanglingLink(PortScene& s) {
  // The target com + ".gone" is never created, so the link points at nothing.
  fs::create_symlink(s.com + ".gone", s.com);
  return ReasonMissing;
}

std::string ArrangeRegularFile(PortScene& s) {
  std::ofstream(s.com) << "not a line";
  return ReasonNotSerial;
}

std::string ArrangeFolder(PortScene& s) {
  fs::create_directory(s.com);
  return ReasonNotSerial;
}

std::string ArrangeNoPermission(PortScene& s) {
  const std::string slave = s.Line().SlavePath();
  const group* dialout = getgrnam("dialout");
  // Empty means the case is skipped: there is no dialout group, or the slave could not be given to
  // it with mode 0.
  if (dialout == nullptr || chown(slave.c_str(), getuid(), dialout->gr_gid) != 0 || chmod(slave.c_str(), 0) != 0) {
    return "";
  }
  s.withoutPermissionBits = true;
  return "no permission; add the user to group dialout, which owns it, or run with the needed rights";
}

}  // namespace wuxtest
