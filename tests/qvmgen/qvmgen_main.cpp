// qvmgen: writes a setup file (.qvm) from a text description.
//
//   qvmgen DESCRIPTION OUT.qvm      (DESCRIPTION "-" reads standard input)
//
// One item a line; "#" starts a comment line:
//   kelvar 1.09.020          [Kelvar Version: ...]   (default 1.09.020)
//   motor 80                 [Motor type: ...]       (default 80)
//   module 0                 [ModuleType: ...]       (default 0)
//   online Yes               [OnlineMode: ...]       (default: no line)
//   station NAME             PROFINET StationName =NAME
//   record REG VALUE [FROMBIT TOBIT [MASK [SCALE [BYTES]]]]
//                            one register-write record (numbers decimal or 0x hex)
//   eplc 01 02 A0 ...        ePLC program bytes in hex (lines add up)
//   no-controlsetup          leave the ControlSetup entry out
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "tests/qvmgen/QvmWriter.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: qvmgen DESCRIPTION OUT.qvm   (DESCRIPTION - reads standard input)\n";
    return 2;
  }
  try {
    std::string text;
    if (std::string(argv[1]) == "-") {
      text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
      std::ifstream in(argv[1], std::ios::binary);
      if (!in) {
        std::cerr << "qvmgen: cannot read " << argv[1] << "\n";
        return 1;
      }
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    qvmgen::WriteQvm(argv[2], qvmgen::ParseDescription(text));
  } catch (const std::exception& e) {
    std::cerr << "qvmgen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
