/*
 * Holds the plugin's status texts and state. A state value picks a line of STATE_TEXTS, and
 * changeTsState keeps the state and mirrors it to ts_status while the plugin is active. The two
 * variable types here print a refusal on set or build their help from the current status.
 */
#include "core/PluginState.h"

#include "tier0/dbg.h"
#include "tier1/convar.h"

namespace
{
// This table is indexed by the state value, so its order must follow TSState.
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

const char* TsStateText(int state)
{
    // An out-of-range value such as -1 gets the Error text instead of reading past the table.
    if (state < 0 || state > TS_STATE_SERVER_MODIFIED)
        return STATE_TEXTS[TS_STATE_ERROR];
    return STATE_TEXTS[state];
}

void ReadOnlyConVar::SetValue(const char* pValue)
{
    Msg("[Tesmar] %s is read-only, not changed\n", GetName());
}

const char* StatusConVar::GetHelpText() const
{
    const int status = GetInt();
    // The help is rebuilt into m_help on every call, so the pointer lasts until the next call.
    // Status 0 reads as Off, not as the table's entry 0.
    m_help = std::string(ConVar::GetHelpText() ? ConVar::GetHelpText() : "") + "; now " +
             std::to_string(status) + ": " +
             (status == 0 ? "Off (the plugin is inactive, ts_active 0)" : TsStateText(status));
    return m_help.c_str();
}

void PluginState::SetGameAddress(const char* address, const char* port)
{
    m_gameIP = address ? address : "";
    m_gamePort = port ? port : "";
    // Text is cut from the last colon, so "host:27015" keeps "host"; a null address or port
    // becomes empty.
    const size_t colon = m_gameIP.rfind(':');
    if (colon != std::string::npos)
        m_gameIP.erase(colon);
}

void PluginState::changeTsState(TSState state)
{
    if (currentState == state)
        return;
    // A downloaded or downloading update outranks every later report except another update state.
    const bool updatePending = currentState == TS_STATE_DOWNLOADING || currentState == TS_STATE_UPDATE_READY;
    const bool lesserState = state == TS_STATE_OK || state == TS_STATE_NO_MODULE_INFO ||
                             state == TS_STATE_MODULE_CHECK_FAILED || state == TS_STATE_SITE_UNREACHABLE ||
                             state == TS_STATE_SERVER_MODIFIED;
    // While an update is pending, an incoming OK is dropped, but Error or another update state is
    // taken. Outside the pending states every new state is kept.
    if (updatePending && lesserState)
        return;
    currentState = state;
    if (m_bActive)
        ts_status.SetValue(static_cast<int>(state));
}
