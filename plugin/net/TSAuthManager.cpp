/*
 * Holds the server's choice of auth host and passes player events and frames on to it. The known
 * hosts are built once from a table and owned by m_known. A custom host is made from an admin's
 * URL and is held only through m_current, so SetAuthHost resets the host it replaces and deletes
 * it when it has no alias. The ts_authhost command checks and trims the admin's text before a host
 * is chosen. Frames reach the host only while the plugin is active and ts_warmode is on.
 */
#include "net/TSAuthManager.h"

#include <cstdio>

#include "services/PlayerQueries.h"
#include "services/PluginState.h"
#include "eiface.h"
#include "messaging/Messaging.h"
#include "util/HttpUrl.h"
#include "util/StringTokenizer.h"
#include "util/TextUtils.h"
#include "net/net_settings.h"
#include "tier0/platform.h"
#include "tier1/convar.h"

namespace
{
// The leagues' auth hosts, by the short names admins type. The addresses are build settings.
const struct
{
    // Each entry becomes a host with an alias, and that alias is what keeps it from being deleted
    // when it stops being current.
    const char* alias;
    const char* url;
} KNOWN_AUTH_HOSTS[] = {
    {"boe", TESMAR_AUTH_URL_BOE}, {"cevo", TESMAR_AUTH_URL_CEVO}, {"eco", TESMAR_AUTH_URL_ECO},
    {"ess", TESMAR_AUTH_URL_ESS}, {"lnr", TESMAR_AUTH_URL_LNR},   {"thesgl", TESMAR_AUTH_URL_THESGL},
};

// Both console commands reach the manager through its console target and do nothing while none is
// registered.
void ChangeTSAuthHostCommand(const CCommand& args)
{
    if (TSAuthManager* manager = ConsoleTarget<TSAuthManager>::Get())
        manager->ChangeTSAuthHost(args);
}

void TSPlayersCommandHandler(const CCommand& args)
{
    if (TSAuthManager* manager = ConsoleTarget<TSAuthManager>::Get())
        manager->TSPlayersCommand(args);
}
} // namespace

ConCommand ts_authhost("ts_authhost", ChangeTSAuthHostCommand,
                       "Sets the hostname/url or alias from which Tesmar should authenticate players (set to "
                       "'none' to remove)",
                       0);
ConCommand ts_players("ts_players", TSPlayersCommandHandler,
                      "Displays player information on all connected players (requires authhost)", 0);

TSAuthManager::TSAuthManager(const PluginState& state, const PlayerQueries& players, KickQueue& kicks,
                             EventLog& events, const CaStore& caStore)
    : m_state(state), m_players(players), m_kicks(kicks), m_events(events), m_caStore(caStore)
{
    // Built with the alias constructor, so HasAlias is true for each of them and only m_known
    // frees them.
    for (const auto& known : KNOWN_AUTH_HOSTS)
        m_known.push_back(std::make_unique<TSAuthHost>(m_state, m_players, m_kicks, m_events, m_caStore,
                                                       known.alias, known.url));
}

TSAuthManager::~TSAuthManager()
{
    // The custom host is deleted here because nothing else owns it; the known hosts go with
    // m_known.
    if (m_current)
    {
        m_current->Reset();
        if (!m_current->HasAlias())
            delete m_current;
        m_current = nullptr;
    }
}

TSAuthHost* TSAuthManager::GetAuthHostByURLOrAlias(const std::string& key) const
{
    for (const auto& host : m_known)
    {
        // The comparison is exact; ChangeTSAuthHost passes lowercased text, so an alias matches
        // whatever case the admin typed.
        if (host->GetAuthAlias() == key || host->GetAuthURL() == key)
            return host.get();
    }
    return nullptr;
}

bool TSAuthManager::IsWorking() const
{
    return m_state.IsActive() && ts_warmode.GetBool();
}

void TSAuthManager::SetAuthHost(TSAuthHost* host)
{
    // Choosing the current host again leaves its queue, records and any request in flight
    // untouched.
    if (host == m_current)
    {
        if (host)
            Msg("[Tesmar] ts_authhost is already set to \"%s\"\n", host->GetAuthAliasOrURL().c_str());
        else
            Msg("[Tesmar] No auth-host is currently configured\n");
        return;
    }
    // m_current is switched before the old host is reset and freed, so it never points at a
    // deleted host.
    TSAuthHost* previous = m_current;
    m_current = host;
    if (previous)
    {
        previous->Reset();
        if (!previous->HasAlias())
            delete previous;
    }
    if (!host)
    {
        Msg("[Tesmar] Auth-Host Removed\n");
        // The console message always goes out, but the chat notice only while the host is in use.
        if (IsWorking())
            Messaging::SendAllMessage("\x03Tesmar:\x04 Auth-Host Removed\n");
        return;
    }
    const std::string name = host->GetAuthAliasOrURL();
    if (host->HasAlias())
        Msg("[Tesmar] Auth-Host changed to: %s (KNOWN)\n", name.c_str());
    else
        Msg("[Tesmar] Auth-Host changed to: %s\n", name.c_str());
    // Players already on the server are handed to the new host only while it is in use; otherwise
    // the console message is all that happens.
    if (!IsWorking())
        return;
    char tag[10];
    std::snprintf(tag, sizeof(tag), "%s", host->HasAlias() ? "\x03 (Known)" : "");
    char text[TS_LIST_ROW_LENGTH];
    std::snprintf(text, sizeof(text), "\x03Tesmar:\x04 Auth-Host changed to:\x01 %s%s\n", name.c_str(), tag);
    Messaging::SendAllMessage(text);
    AuthAllPlayers();
}

void TSAuthManager::AuthAllPlayers()
{
    // Every human client is handed over: the first starts a request at once and the rest wait in
    // the host's queue, one for each finished request.
    if (!engine || !gpGlobals || !playerinfomanager)
        return;
    for (int index = 1; index <= gpGlobals->maxClients; ++index)
    {
        edict_t* entity = engine->PEntityOfEntIndex(index);
        if (IsHumanClient(entity))
            m_current->AddPlayerToAuth(entity);
    }
}

void TSAuthManager::AddPlayerToAuth(edict_t* player)
{
    // Unlike the disconnect path, the player test applies here, so only players are ever queued.
    if (m_current && m_players.IsPlayer(player))
        m_current->AddPlayerToAuth(player);
}

void TSAuthManager::OnClientDisconnect(edict_t* player)
{
    // No player test here: a leaving client may already have lost his player info, and a record or a
    // request left behind would be pinned on whoever gets his slot next. Forgetting someone who was
    // never queued does nothing.
    if (m_current && player)
        m_current->OnClientDisconnect(player);
}

void TSAuthManager::Reset()
{
    if (m_current)
        m_current->Reset();
}

void TSAuthManager::OnGameFrame()
{
    // Frames are dropped while the host is not in use, so queued players wait until the plugin and
    // ts_warmode are both on.
    if (m_current && IsWorking())
        m_current->OnGameFrame();
}

void TSAuthManager::PrintAuthedPlayers(edict_t* requester)
{
    const char* text = nullptr;
    // The first unmet condition picks the message, and the list is printed only when all three
    // hold.
    if (!m_state.IsActive())
        text = "[Tesmar] Players list unavailable whilst plugin is disabled\n";
    else if (!ts_warmode.GetBool())
        text = "[Tesmar] Players list unavailable whilst ts_warmode is disabled\n";
    else if (!m_current)
        text = "[Tesmar] Players list unavailable, no auth-host in use!\n";
    if (!text)
        m_current->PrintAuthedPlayers(requester);
    else
        Messaging::PrintTo(requester, text);
}

void TSAuthManager::TSPlayersCommand(const CCommand& args)
{
    // The command runs from the console, so there is no requester.
    PrintAuthedPlayers(nullptr);
}

void TSAuthManager::ChangeTSAuthHost(const CCommand& args)
{
    // With no argument, the current choice is shown.
    if (args.ArgC() < 2)
    {
        if (m_current)
            Msg("[Tesmar] ts_authhost is currently set to \"%s\"\n", m_current->GetAuthAliasOrURL().c_str());
        else
            Msg("[Tesmar] No auth-host is currently configured\n");
        return;
    }
    std::string text = args.ArgS();
    // Compared raw, before stripping: retyping the current alias, or the current custom URL,
    // exactly changes nothing.
    if (m_current && text == (m_current->HasAlias() ? m_current->GetAuthAlias() : m_current->GetAuthURL()))
    {
        Msg("[Tesmar] ts_authhost is already set to \"%s\"\n", m_current->GetAuthAliasOrURL().c_str());
        return;
    }
    text = TextUtils::stripString(text);
    // Judged whole, before the first word is taken: a space in a password would otherwise leave its
    // first part to be shown as the URL.
    if (HttpUrl(text).HasUnencodedLogin())
    {
        tsLog(true, "[Tesmar] ts_authhost refused: the login in its URL must be percent-encoded (a '/', "
                    "'?', '#', '\\' or space in it as %%2F, %%3F, %%23, %%5C or %%20; an '@' in the path as "
                    "%%40)\n");
        return;
    }
    StringTokenizer words(text, " ");
    if (words.hasMoreTokens())
        text = words.nextToken();
    const std::string lower = TextUtils::stringToLower(text);
    // A lone space leaves the tokenizer empty, so text keeps the space and lands here; "none" in
    // any case removes the host too.
    if (lower == "none" || text == " " || text.empty())
    {
        RemoveAuthHost();
        return;
    }
    const HttpUrl url(text);
    // The URL is logged without its login.
    tsLog(true, "[Tesmar] Attempting to set ts_authhost \"%s\"\n", url.WithoutLogin().c_str());
    // The lowercased text is looked up, so aliases match in any case.
    if (TSAuthHost* known = GetAuthHostByURLOrAlias(lower))
    {
        // A known host whose build address fails IsConfigured is reported and left unchosen; the
        // current host stays as it was.
        if (!HttpUrl(known->GetAuthURL()).IsConfigured())
            tsLog(true, "[Tesmar] The auth-host \"%s\" is not configured in this build\n",
                  known->GetAuthAliasOrURL().c_str());
        else
            SetAuthHost(known);
        return;
    }
    if (!url.IsConfigured())
    {
        tsLog(true, "[Tesmar] The auth-host \"%s\" is not configured: it names no host that can be reached\n",
              url.WithoutLogin().c_str());
        return;
    }
    // Owned through the current-host pointer from here on; SetAuthHost deletes it when it is replaced.
    SetAuthHost(new TSAuthHost(m_state, m_players, m_kicks, m_events, m_caStore, text));
}
