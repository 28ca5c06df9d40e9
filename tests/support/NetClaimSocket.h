#pragma once
// The claim of a network 127.<n>.0.0/16 for one process: an abstract local
// socket named "wuxtest-net/127.<n>", held by the tests (OwnAddress.h) and by
// wux_simserver alike, so that no two of them on one machine take the same
// network. Gone with the process, however that ends.
#include <utility>

namespace wuxtest {

// 127.0 holds 127.0.0.1, 127.255 the broadcast address; the low ones are
// left to tools and older checkouts that use fixed addresses.
constexpr int FirstClaimNet = 32;
constexpr int LastClaimNet = 254;

// Binds the socket that claims 127.<net>: its descriptor, or -1 when another
// process holds it. Throws std::runtime_error on any other failure.
int TryClaimNet(int net);

// Claims a free network other than `avoid`, starting at a random one so that
// processes starting together rarely try the same ones: {net, descriptor}.
// Throws std::runtime_error when every one is held.
std::pair<int, int> ClaimFreeNet(int avoid = -1);

}  // namespace wuxtest
