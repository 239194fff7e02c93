#include "protect/NetProtect.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "hook/hook.h"
#include "messaging/ts_log.h"
#include "services/PluginState.h"
#include "tier0/platform.h"

static void onTSNetSwitchChange(IConVar* var, const char* oldValue, float oldFloat);

ConVar ts_dosprotect("ts_dosprotect", "1", 0,
                     "Enable/Disable DoS protection (from several known srcds attack methods)", true, 0.0f,
                     true, 1.0f, onTSNetSwitchChange);
ConVar ts_ignoreplayerqueries("ts_ignoreplayerqueries", "0", 0,
                              "Hides servers player list by ignoring player queries", true, 0.0f, true, 1.0f,
                              onTSNetSwitchChange);

// Read by TSRecvHook, which the engine calls without any object.
static VCRRecvFromFn g_pOriginalRecvFromHook = nullptr;
static bool g_bDoSProtect = false;
static bool g_bIgnorePlayerQueries = false;
// The screen was switched off while another module's screen sat on top of it and called it: it stays in the
// chain, forwarding everything, and this module stays loaded.
static bool g_bLeftForwarding = false;

namespace
{
// A connectionless datagram: four 0xFF bytes, then its type byte.
const uint32_t CONNECTIONLESS_HEADER = 0xFFFFFFFFu;
const int TYPE_BYTE = 4;
// Shorter datagrams are handed on whatever they hold.
const int MIN_SCREENED_LENGTH = 6;
const unsigned char TYPE_FLOOD = 0x6C;      // 'l'
const unsigned char TYPE_A2S_PLAYER = 0x55; // 'U'

// True when the datagram of n bytes, read into a buffer of capacity bytes, must not reach the engine. A read
// with MSG_TRUNC may report more bytes than the buffer holds: only what is in the buffer is looked at.
inline bool Discard(const char* data, int n, int capacity)
{
    if (n == 0)
        return g_bDoSProtect;
    if (n < MIN_SCREENED_LENGTH || capacity < MIN_SCREENED_LENGTH)
        return false;
    uint32_t header;
    std::memcpy(&header, data, sizeof(header));
    if (header != CONNECTIONLESS_HEADER)
        return false;
    const unsigned char type = static_cast<unsigned char>(data[TYPE_BYTE]);
    return (type == TYPE_FLOOD && g_bDoSProtect) || (type == TYPE_A2S_PLAYER && g_bIgnorePlayerQueries);
}
} // namespace

// Either switch: the screen reads both, so a change of one reconfigures it whole.
static void onTSNetSwitchChange(IConVar* var, const char* oldValue, float oldFloat)
{
    NetProtect* netProtect = ConsoleTarget<NetProtect>::Get();
    if (netProtect && var && !IsSameConVarText(*static_cast<ConVar*>(var), oldValue))
        netProtect->OnSwitchChange();
}

int TSRecvHook(int socket, char* buffer, int length, int flags, struct sockaddr* from, int* fromLength)
{
    // The address length is in and out: every read of the drain starts from the caller's buffer size.
    const int fromCapacity = fromLength ? *fromLength : 0;
    for (int discarded = 0; discarded < TS_NET_MAX_DISCARDS_PER_READ; ++discarded)
    {
        if (fromLength)
            *fromLength = fromCapacity;
        const int n = g_pOriginalRecvFromHook(socket, buffer, length, flags, from, fromLength);
        if (n < 0 || !Discard(buffer, n, length))
            return n;
    }
    // The engine reads again next frame and finds the rest of the flood waiting.
    errno = EWOULDBLOCK;
    return -1;
}

void NetProtect::OnSwitchChange()
{
    Configure(m_state.IsActive());
}

void NetProtect::Configure(bool active)
{
    if (active)
    {
        g_bDoSProtect = ts_dosprotect.GetBool();
        g_bIgnorePlayerQueries = ts_ignoreplayerqueries.GetBool();
        EnableHook(g_bDoSProtect || g_bIgnorePlayerQueries);
        return;
    }
    g_bDoSProtect = false;
    g_bIgnorePlayerQueries = false;
    EnableHook(false);
}

void NetProtect::EnableHook(bool enable)
{
    if (!g_pVCR || enable == m_bHookEnabled)
        return;
    VCRRecvFromFn& entry = g_pVCR->Hook_recvfrom;
    if (enable)
    {
        // A screen left forwarding is still reached unless the entry was given back to what it held before
        // ours: putting a second one on top would have the other screen call ours and ours call it.
        const bool inChain = entry == &TSRecvHook || (g_bLeftForwarding && entry != g_pOriginalRecvFromHook);
        if (!inChain)
        {
            g_pOriginalRecvFromHook = entry;
            entry = &TSRecvHook;
        }
        g_bLeftForwarding = false;
        m_bHookEnabled = true;
        Msg("[Tesmar] Net Hook Enabled\n");
        return;
    }
    m_bHookEnabled = false;
    if (entry == &TSRecvHook)
    {
        entry = g_pOriginalRecvFromHook;
        Msg("[Tesmar] Net Hook Disabled\n");
        return;
    }
    // Another module's screen went in over ours and calls it: writing the entry back would drop theirs. Ours
    // stays, with both switches off, and the module must outlive its unload.
    g_bLeftForwarding = true;
    if (hook::KeepModuleLoaded())
        tsLog(true, "[Tesmar] Net Hook Disabled: another screen sits on top of ours, which stays in place "
                    "forwarding every datagram; Tesmar stays loaded\n");
    else
        tsLog(true, "[Tesmar] Net Hook Disabled, but left under another screen: %s\n", hook::GetLastError());
}
