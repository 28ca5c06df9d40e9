// Writes seed inputs for the fuzz targets into two folders: whole setup
// files for fuzz_header, and the same files (and record texts) with the
// mode byte of fuzz_body in front.
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/qvmgen/QvmWriter.h"

namespace {

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: fuzz_seeds BODY_DIR HEADER_DIR\n";
    return 2;
  }
  const std::string body = argv[1], header = argv[2];
  std::vector<qvmgen::QvmFile> files(3);
  files[0].Records = {{10, 1}, {20, 2, "0.5", 2, 0, 15, 0xFFFF}, {146, 3}};
  files[0].Eplc = std::vector<uint8_t>{1, 2, 3, 4, 5};
  files[1].KelvarVersion = "1.09.021";
  files[1].OnlineMode = "Yes";
  files[1].ProfinetStationName = "station";
  for (int i = 1; i <= 40; ++i) files[1].Records.push_back({static_cast<uint64_t>(i * 7), i * 1000 - 7, "1.0", 4, i % 8, 8 + i % 24, 0xFFFFFFFF});
  files[2].RecordText = "1;2;1.0;4;0;15;65535;2;3;1.0;4;0;7;255";
  files[2].MotorType = "64";
  files[2].ModuleType = "52";
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string text = qvmgen::QvmText(files[i]);
    Write(header + "/seed" + std::to_string(i), text);
    Write(body + "/lines" + std::to_string(i), std::string(1, '\0') + text);
    Write(body + "/file" + std::to_string(i), std::string(1, '\3') + text);
  }
  Write(body + "/records", std::string(1, '\2') + "1;2;1.0;4;0;15;65535;2;3;1.0;4;0;7;255");
  Write(body + "/compressed", std::string(1, '\1') + qvmgen::ZlibCompress("5;0;1.0;4;0;31;4294967295"));
  return 0;
}
