#pragma once
// One register-write record of a setup file: the value to merge into a
// register and the bit field it sets.
#include <cstdint>

class TParamControlState {
 public:
  // Number of fields, and so of text fields per record in a setup file.
  static constexpr int FieldCount = 7;

  TParamControlState() = default;
  TParamControlState(const TParamControlState&) = default;
  TParamControlState& operator=(const TParamControlState&) = default;
  virtual ~TParamControlState() = default;

  uint64_t RegNo() const { return FRegNo; }
  int64_t RegValue() const { return FRegValue; }
  double RegScaleFactor() const { return FRegScaleFactor; }
  uint16_t RegBytes() const { return FRegBytes; }
  int FromBit() const { return FFromBit; }
  int ToBit() const { return FToBit; }
  uint64_t BitMask() const { return FBitMask; }

  void SetRegNo(uint64_t Value) { FRegNo = Value; }
  void SetRegValue(int64_t Value) { FRegValue = Value; }
  void SetRegScaleFactor(double Value) { FRegScaleFactor = Value; }
  void SetRegBytes(uint16_t Value) { FRegBytes = Value; }
  void SetFromBit(uint16_t Value) { FFromBit = Value; }
  void SetToBit(uint16_t Value) { FToBit = Value; }
  void SetBitMask(uint64_t Value) { FBitMask = Value; }

  // All seven fields equal; the very same object always equals itself.
  bool operator==(const TParamControlState& Other) const;
  bool operator!=(const TParamControlState& Other) const { return !(*this == Other); }

 private:
  uint64_t FRegNo = 0;
  int64_t FRegValue = 0;
  double FRegScaleFactor = 1.0;
  uint16_t FRegBytes = 4;
  uint16_t FFromBit = 0;
  uint16_t FToBit = 31;
  uint64_t FBitMask = 0xFFFFFFFFu;
};
