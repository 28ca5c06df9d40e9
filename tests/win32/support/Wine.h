#pragma once
// Whether the program runs under Wine (ntdll exports wine_get_version), for
// the few checks where Wine 8 behaves otherwise than Windows by design.
namespace wuxwin {

bool UnderWine();

}  // namespace wuxwin
