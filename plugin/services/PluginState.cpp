/*
 * Defines the plugin's switch and status variables and sends their engine change callbacks to the
 * PluginState that ConsoleTarget<PluginState>::Get() returns. That state passes ts_active and
 * ts_warmode changes on to its switch listener and handles ts_status itself. changeTsState and
 * OnStatusChange together keep ts_status at the status number while the plugin is active and at 0
 * while it is inactive. ReadOnlyConVar refuses text sets with a console line.
 */
#include "services/PluginState.h"

#include <strings.h>

#include "tier0/dbg.h"
#include "tier1/convar.h"

namespace
{
// Notify | cheat: shown in the server rules, and only an admin with cheats on could change it directly.
const int TS_PUBLISHED_FLAGS = FCVAR_NOTIFY | FCVAR_CHEAT;

void onTSVersionChange(IConVar* var, const char* oldValue, float oldFloat)
{
    ConVar* version = var ? static_cast<ConVar*>(var) : nullptr;
    if (version && strcasecmp(version->GetString(), TESMAR_VERSION) != 0)
        version->SetValue(TESMAR_VERSION);
}

void onTSActiveChange(IConVar* var, const char* oldValue, float oldFloat)
{
    // When Get returns null there is no state, and the change is ignored.
    if (PluginState* state = ConsoleTarget<PluginState>::Get())
        state->OnActiveChange();
}

void onTSStatusChange(IConVar* var, const char* oldValue, float oldFloat)
{
    if (PluginState* state = ConsoleTarget<PluginState>::Get())
        state->OnStatusChange();
}

void onTSWarModeChange(IConVar* var, const char* oldValue, float oldFloat)
{
    if (PluginState* state = ConsoleTarget<PluginState>::Get())
        state->OnWarModeChange(oldValue);
}

// Indexed by TSState value, so the order must match the enum's values 0 to 8. TsStateText's bound
// uses TS_STATE_SERVER_MODIFIED as the last index.
const char* const STATE_TEXTS[] = {
    "Error",
    "Ok",
    "An update to the current version has been found but has yet to be downloaded",
    "Downloading update",
    "An update to the current version has been downloaded and will be applied at server restart",
    "WARNING: Last module scan was unable to retrieve module information!",
    "WARNING: The Tesmar plugin module failed its integrity check and may have been modified",
    "Plugin could not contact the Tesmar site",
    "Server has been modified in a manner which may affect competitive play",
};
} // namespace

ReadOnlyConVar ts_version("ts_version", TESMAR_VERSION, TS_PUBLISHED_FLAGS, "Tesmar Plugin Version",
                          onTSVersionChange);
ConVar ts_active("ts_active", "1", 0, "Tesmar Global On/Off - 1=On / 0=Off", true, 0.0f, true, 1.0f,
                 onTSActiveChange);
StatusConVar ts_status("ts_status", "1", TS_PUBLISHED_FLAGS, "Tesmar Status (0=Off / 1=On / >1=Status ID)",
                       true, 0.0f, false, 0.0f, onTSStatusChange);
ConVar ts_warmode("ts_warmode", "1", 0, "Enable/Disable Tesmar War Mode Configuration", true, 0.0f, true,
                  1.0f, onTSWarModeChange);

void PluginState::OnActiveChange()
{
    if (m_listener)
        m_listener->OnActiveChange();
}

void PluginState::OnWarModeChange(const char* oldValue)
{
    if (m_listener)
        m_listener->OnWarModeChange(oldValue);
}

void PluginState::OnStatusChange()
{
    // While inactive, any nonzero value goes back to 0. While active, the value goes back to the
    // recorded number. If the set calls back into this method, the value already agrees and
    // nothing more is set.
    if (!m_bActive)
    {
        if (ts_status.GetInt() != 0)
            ts_status.SetValue(0);
    }
    else if (ts_status.GetInt() != m_status)
    {
        ts_status.SetValue(static_cast<int>(m_status));
    }
}

const char* TsStateText(int state)
{
    // Example: 9 or -1 gives "Error". 0 gives "Error" as well, since entry 0 is the error text;
    // StatusConVar supplies its own Off text for 0.
    if (state < 0 || state > TS_STATE_SERVER_MODIFIED)
        return STATE_TEXTS[TS_STATE_ERROR];
    return STATE_TEXTS[state];
}

void ReadOnlyConVar::SetValue(const char* pValue)
{
    // Only the text overload is replaced. The using declaration keeps ConVar's other SetValue
    // overloads, which are not overridden.
    Msg("[Tesmar] %s is read-only, not changed\n", GetName());
}

const char* StatusConVar::GetHelpText() const
{
    const int status = GetInt();
    // Rebuilt into the mutable member on every call, so the returned pointer holds until the next
    // call. Example: the base help followed by "; now 7: Plugin could not contact the Tesmar
    // site".
    m_help = std::string(ConVar::GetHelpText() ? ConVar::GetHelpText() : "") + "; now " +
             std::to_string(status) + ": " +
             (status == 0 ? "Off (the plugin is inactive, ts_active 0)" : TsStateText(status));
    return m_help.c_str();
}

void PluginState::SetGameAddress(const char* address, const char* port)
{
    m_gameIP = address ? address : "";
    m_gamePort = port ? port : "";
    const size_t colon = m_gameIP.rfind(':');
    if (colon != std::string::npos)
        m_gameIP.erase(colon);
}

void PluginState::changeTsState(TSState state)
{
    // For the same state nothing changes and ts_status is not set again.
    if (m_status == state)
        return;
    // A downloaded or downloading update outranks every later report except another update state.
    const bool updatePending = m_status == TS_STATE_DOWNLOADING || m_status == TS_STATE_UPDATE_READY;
    const bool lesserState = state == TS_STATE_OK || state == TS_STATE_NO_MODULE_INFO ||
                             state == TS_STATE_MODULE_CHECK_FAILED || state == TS_STATE_SITE_UNREACHABLE ||
                             state == TS_STATE_SERVER_MODIFIED;
    // Example: while DOWNLOADING, a later OK or SITE_UNREACHABLE is dropped, but UPDATE_READY,
    // UPDATE_FOUND or ERROR still replaces it.
    if (updatePending && lesserState)
        return;
    m_status = state;
    // While inactive, only the number is recorded and ts_status is left as it reads.
    if (m_bActive)
        ts_status.SetValue(static_cast<int>(state));
}
