#pragma once
// The setup file that most tests transfer, the motor it goes into, and what
// a transfer of it must leave: three registers in file order 20, 21, 100
// (the loader reads them in that order and writes them in the text order of
// their numbers, 100, 20, 21), one of them a bit field merged into the value
// read, and an ePLC program of two blocks.
#include <string>
#include <vector>

#include "tests/qvmgen/QvmWriter.h"
#include "tests/win32/support/RemoteMotor.h"

namespace wintransfer {

// Motor type 80 (class 1: the flash step checks register 202), module 0.
qvmgen::QvmFile SceneFile();
// The values the motor holds before: 20 = 256, 21 = 0xFFFF.
void PresetSceneMotor(wuxwin::RemoteMotor& motor);
// The connect's link poll as the motor logs it (Steps of MotorSteps.h).
extern const std::string LinkPoll;
// The requests of the transfer after the connect, in order: reads, safe
// mode, writes, ePLC program, then the flash step or leaving safe mode.
std::vector<std::string> SceneSteps(bool flash);
// Registers, safe mode (kept after a flash save, left without), the flash
// save count and the ePLC program the motor holds afterwards.
void ExpectSceneResult(wuxwin::RemoteMotor& motor, bool flash);

}  // namespace wintransfer
