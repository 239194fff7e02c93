#pragma once
// Name lookups that wait on the test. The test program defines connect itself (exported, so the module's
// c-ares uses it): the DNS queries go to a loopback name server of the test, which never answers a name
// under HELD_DOMAIN and answers "no such name" for every other one. A thread joined while a held name is
// pending (what a resolver with lookup threads would do when a transfer ends) is recorded.
#include <cstddef>

namespace nettest::heldlookup
{
const char* const HELD_DOMAIN = ".held.test";

// Held names queried since the last Reset or ReleaseAll, none of them answered.
size_t Waiting();
// True when some thread was joined while a held name was pending, since the last Reset.
bool JoinedWhileHeld();
// Connections to a name server since the last Reset, whatever the name.
size_t Lookups();
// Forgets the held names queried so far (they stay unanswered).
void ReleaseAll();
// ReleaseAll, and the join record and the lookup count are cleared.
void Reset();
} // namespace nettest::heldlookup
