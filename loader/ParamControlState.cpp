/*
 * Defines record equality field by field, with an identity check first; a NaN scale factor makes
 * distinct records unequal.
 */
#include "loader/ParamControlState.h"

bool TParamControlState::operator==(const TParamControlState& Other) const {
  if (this == &Other) return true;
  return FRegNo == Other.FRegNo && FRegValue == Other.FRegValue &&
         FRegScaleFactor == Other.FRegScaleFactor && FRegBytes == Other.FRegBytes &&
         FFromBit == Other.FFromBit && FToBit == Other.FToBit && FBitMask == Other.FBitMask;
}
