#pragma once
// The engine's recording/playback table: every datagram read of the engine goes through its
// Hook_recvfrom entry, which the host fills and a plugin may replace to screen datagrams.
#include "tier0/platform.h"

struct sockaddr;

// Same contract as BSD recvfrom: byte count, or a negative value on error or when nothing waits.
typedef int (*VCRRecvFromFn)(int socket, char* buffer, int length, int flags, struct sockaddr* from,
                             int* fromLength);

struct VCR_t
{
    VCRRecvFromFn Hook_recvfrom;
};

TIER0_API VCR_t* g_pVCR;
