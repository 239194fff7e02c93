#pragma once
// Name lookups that wait on the test. The test program defines getaddrinfo itself (exported, so it comes
// before the C library's for libcurl, whichever module carries libcurl): a lookup of a name under
// HELD_DOMAIN blocks until the test releases it, then finds nothing; every other name is looked up as
// usual. A thread that waits to join a held lookup (what libcurl does when it ends a transfer whose name
// is still being looked up, unless it may leave the lookup behind) is recorded and releases the lookup
// at once, so such a test fails instead of hanging.
#include <cstddef>

namespace nettest::heldlookup
{
const char* const HELD_DOMAIN = ".held.invalid";

// Lookups of a held name that have started and not yet returned.
size_t Waiting();
// True when some thread has waited to join a thread blocked in a held lookup since the last Reset.
bool JoinedWhileHeld();
// Lets every held lookup return, and waits until they all have.
void ReleaseAll();
// Held lookups block again from now on; the join record is cleared.
void Reset();
} // namespace nettest::heldlookup
