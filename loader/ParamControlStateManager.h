#pragma once
// The process-wide store of the setup file last loaded: its register-write
// records in file order, keyed 0, 1, 2 ... in the order they were added, and
// its ePLC program bytes. Each load starts from an empty store, so that a
// transfer sends only what its own file holds.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "loader/ParamControlState.h"
#include "loader/StateIndex.h"
#include "loader/StateMap.h"
#include "platform/StringList.h"

class TParamControlStateManager {
 public:
  // The largest setup file that is loaded (a larger one is refused unread),
  // and the largest record text that a "ControlSetup" value may inflate to.
  static constexpr size_t MaxFileSize = 64u * 1024 * 1024;
  static constexpr size_t MaxRecordTextSize = 64u * 1024 * 1024;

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
  // Removes every state, at a cost in proportion to the states held; the
  // program bytes and MotorType stay.
  void Clear();

  const TStateMap& States() const { return FStates; }
  const TStateIndex& Index() const { return FIndex; }
  const std::vector<uint8_t>& EplcProgram() const { return FEplcProgram; }
  // The number of the last "Motor type" line parsed; 0 before any.
  int MotorType() const { return FMotorType; }

  // Loads a setup file line by line (ParamControlStateParser.cpp), starting
  // from no states and no program bytes. False for an empty path, a file
  // that is missing, no regular file, larger than MaxFileSize or unreadable,
  // a line whose parsing failed, and when memory ran out; what was stored
  // before the failure stays.
  bool LoadFromFile(const std::wstring& Path);
  // The same for the lines of a setup file already read.
  bool LoadFromLines(const platform::TStringList& Lines);
  // Parses one line; true when it was used (a motor-type line, or a
  // "ControlSetup" or "eplc_binary" entry). Throws on a malformed record or
  // motor-type number, on a "ControlSetup" value that cannot be decoded, and
  // on a record text whose token count is not a multiple of seven.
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
  // Empties the states and the program bytes: each load starts there.
  void StartLoad();
  // ParseLine for every line; false when one failed.
  bool ParseLines(const platform::TStringList& Lines);
  // Adds the records of a decoded "ControlSetup" value (code-page text);
  // throws when its token count is not a multiple of seven.
  void AddRecords(std::string_view RecordText);
  // Gives back the room of a decoding buffer grown beyond what a large
  // setup file needs (a huge file, or a payload rejected as too large).
  void ReleaseExcessRoom();

  int FMotorType = 0;
  TStateMap FStates;
  std::vector<uint8_t> FEplcProgram;
  // The stored states, for the duplicate test of Add.
  TStateIndex FIndex;
  // Room kept from one load to the next, as the states' room is, so that
  // loading a large file again does not take fresh memory: the file's
  // lines, a decoded "ControlSetup" payload, and its record text (each
  // given back beyond 16 MiB).
  platform::TStringList FFileLines;
  std::string FPayload;
  std::string FRecordText;

  static TParamControlStateManager* FInstance;
};
