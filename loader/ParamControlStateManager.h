#pragma once
// The process-wide store of the setup file last loaded: its register-write
// records in file order, keyed 0, 1, 2 ... in the order they were added, and
// its ePLC program bytes. It keeps its content from one load to the next: a
// file without a "ControlSetup" entry leaves the earlier records, one
// without an "eplc_binary" entry the earlier program bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "loader/ParamControlState.h"
#include "loader/StateIndex.h"
#include "loader/StateMap.h"

class TParamControlStateManager {
 public:
  // The store; throws std::bad_alloc ("bad allocation") when none exists.
  static TParamControlStateManager* Instance();
  static bool Exists();
  // Creates the store; throws std::bad_alloc ("bad allocation") and changes
  // nothing when one exists.
  static void Create();
  // Destroys the store when one exists.
  static void Destroy();

  virtual ~TParamControlStateManager();
  TParamControlStateManager(const TParamControlStateManager&) = delete;
  TParamControlStateManager& operator=(const TParamControlStateManager&) = delete;

  // Stores a copy under the next key; false (nothing stored) when an equal
  // state is stored already or RegNo is 0.
  bool Add(const TParamControlState& State);
  // Removes every state; the program bytes and MotorType stay.
  void Clear();

  const TStateMap& States() const { return FStates; }
  const std::vector<uint8_t>& EplcProgram() const { return FEplcProgram; }
  // The number of the last "Motor type" line parsed; 0 before any.
  int MotorType() const { return FMotorType; }

  // Loads a setup file line by line (ParamControlStateParser.cpp). False for
  // an empty path, an unreadable file, or a line whose parsing failed; what
  // was stored before the failure stays.
  bool LoadFromFile(const std::wstring& Path);
  // Parses one line; true when it was used (a motor-type line, or a
  // "ControlSetup" or "eplc_binary" entry). Throws on a malformed record or
  // motor-type number.
  bool ParseLine(std::wstring Line);
  // Decodes a "ControlSetup" value in place into its record text (Base64,
  // UTF-8, ANSI code page, zlib); the text is empty when a step fails or
  // the content is empty.
  std::wstring& DecompressString(std::wstring& Text);

 private:
  TParamControlStateManager() = default;
  // ParseLine over wide text, or over a line of a code-page file as its
  // bytes, which gives the same result as its wide form: every character
  // the parser looks for is ASCII, and the code page maps ASCII, and ASCII
  // alone, to ASCII.
  template <class TChar>
  bool ParseLineText(std::basic_string_view<TChar> Line);
  // Adds the records of a decoded "ControlSetup" value (code-page text).
  void AddRecords(std::string_view RecordText);
  // Gives back the room of a decoding buffer grown beyond what a large
  // setup file needs (a huge file, or a payload rejected as too large).
  void ReleaseExcessRoom();
  // Add, with the state's index hash already computed.
  bool AddHashed(const TParamControlState& State, uint64_t Hash);

  int FMotorType = 0;
  TStateMap FStates;
  std::vector<uint8_t> FEplcProgram;
  // The stored states, for the duplicate test of Add.
  TStateIndex FIndex;
  // Room kept from one load to the next, as the states' room is, so that
  // loading a large file again does not take fresh memory: the file's
  // bytes, a decoded "ControlSetup" payload, and its record text (each
  // given back beyond 16 MiB).
  std::string FFileBytes;
  std::string FPayload;
  std::string FRecordText;

  static TParamControlStateManager* FInstance;
};
