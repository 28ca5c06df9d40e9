// What counts as the module's answer to the escape into command mode: any of
// O, K, o, k among the reply bytes; line ends and other bytes are skipped.
#include <string>

#include "tests/support/Timing.h"
#include "tests/wifi/WifiFixture.h"

namespace wifitest {
namespace {

TEST_F(WifiTest, EscapeIsAnsweredByAnyLetterOfOkInEitherCase) {
  const struct {
    const char* name;
    std::string answer;
    int result;
  } cases[] = {
      {"OK", "\r\nOK\r\n", 1},
      {"ok", "\r\nok\r\n", 1},
      {"K alone", "\r\nK", 1},
      {"o alone", "\r\n\r\no", 1},
      {"k alone", "\r\nk\r\n", 1},
      {"an O inside another word", "\r\nERROR\r\n", 1},
      {"no letter of OK", "\r\n+\r\n", 0},
  };
  Link();
  size_t escapes = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Module([&](wuxsim::AtModule& m) {
      m.CommandMode = false;
      m.EscapeAnswer = c.answer;
      return 0;
    });
    EXPECT_EQ(lib.EnterATMode(), c.result);
    // The call returns once answered; its second escape reaches the module
    // (in command mode by then) a moment later.
    escapes += 2;
    ASSERT_TRUE(wuxtest::WaitFor([&] { return Frames("escape").size() == escapes; }, 2000));
  }
}

}  // namespace
}  // namespace wifitest
