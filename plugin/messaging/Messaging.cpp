/*
 * Turns each Messaging call into one game user message. The public methods pick recipients through
 * SendAll, SendSingle or a team scan, and Send writes the message body for the chosen kind. Each
 * send returns without sending while engine, playerinfomanager or gpGlobals is missing. PrintTo is
 * the exception: with no player it prints to the server console even then.
 */
#include "messaging/Messaging.h"

#include "eiface.h"
#include "engine/EngineInterfaces.h"
#include "iplayerinfo.h"
#include "messaging/RecipientFilter.h"
#include "tier0/dbg.h"

namespace
{
// Destination byte of the game's TextMsg for the centre of the screen.
const int HUD_PRINTCENTER = 4;
// ShowMenu's valid-keys mask: every key (each one closes the box).
const int MENU_ALL_KEYS = -1;

enum MessageKind
{
    KIND_CHAT,
    KIND_HINT,
    KIND_CENTER,
    KIND_MENU,
};

bool EngineReady()
{
    return engine && playerinfomanager && gpGlobals;
}

// A slot that may receive a message: a live player who is not a bot.
bool IsRecipient(IPlayerInfo* info)
{
    // Excludes fake clients; SendSourceTVMessage takes a separate check in SendSingle so that it
    // can reach SourceTV.
    return info && info->IsPlayer() && !info->IsFakeClient();
}

// menuSeconds: how long a menu stays on screen; the other kinds ignore it.
void Send(RecipientFilter& filter, MessageKind kind, const char* text, int menuSeconds)
{
    switch (kind)
    {
    case KIND_CHAT:
        // A null result from UserMessageBegin skips the message; the same holds for every kind.
        if (bf_write* msg = engine->UserMessageBegin(&filter, USERMESSAGE_SAY))
        {
            msg->WriteByte(0); // no sending player: shown without a name
            msg->WriteString(text);
            msg->WriteByte(0); // not a player's chat line
            engine->MessageEnd();
        }
        break;
    case KIND_HINT:
        if (bf_write* msg = engine->UserMessageBegin(&filter, USERMESSAGE_HINT))
        {
            msg->WriteByte(1);
            msg->WriteString(text);
            engine->MessageEnd();
        }
        break;
    case KIND_CENTER:
        if (bf_write* msg = engine->UserMessageBegin(&filter, USERMESSAGE_CENTER_CSS))
        {
            msg->WriteByte(HUD_PRINTCENTER);
            msg->WriteString(text);
            engine->MessageEnd();
        }
        break;
    case KIND_MENU:
        if (bf_write* msg = engine->UserMessageBegin(&filter, USERMESSAGE_SHOWMENU))
        {
            msg->WriteShort(MENU_ALL_KEYS);
            msg->WriteChar(menuSeconds);
            msg->WriteByte(0); // nothing more to come
            msg->WriteString(text);
            engine->MessageEnd();
        }
        break;
    }
}

void SendAll(MessageKind kind, const char* text, int menuSeconds = 0)
{
    if (!EngineReady())
        return;
    RecipientFilter filter;
    // Every slot up to maxClients goes through RecipientFilter's fill, which skips fake clients.
    filter.AddAllPlayers(gpGlobals->maxClients);
    Send(filter, kind, text, menuSeconds);
}

void SendSingle(edict_t* player, MessageKind kind, const char* text, int menuSeconds = 0,
                bool sourceTV = false)
{
    if (!EngineReady() || !player)
        return;
    RecipientFilter filter;
    // The player's slot index is found by scanning, because the filter takes indexes; a player
    // found in no slot leaves the filter empty.
    for (int i = 1; i <= gpGlobals->maxClients; ++i)
    {
        edict_t* entity = engine->PEntityOfEntIndex(i);
        if (entity != player)
            continue;
        IPlayerInfo* info = GetLivePlayerInfo(entity);
        // With sourceTV, only a SourceTV client is accepted; otherwise only a slot that passes
        // IsRecipient is added.
        if (sourceTV ? info && info->IsHLTV() : IsRecipient(info))
            filter.AddRecipient(i);
    }
    Send(filter, kind, text, menuSeconds);
}
} // namespace

void Messaging::SendAllMessage(const char* text)
{
    SendAll(KIND_CHAT, text);
}

void Messaging::SendSingleMessage(edict_t* player, const char* text)
{
    SendSingle(player, KIND_CHAT, text);
}

void Messaging::SendTeamMessage(edict_t* player, const char* text)
{
    if (!EngineReady())
        return;
    // The sender's team comes from player info without the liveness check. The recipients are
    // every live human on that team, the sender included.
    IPlayerInfo* senderInfo = player ? playerinfomanager->GetPlayerInfo(player) : nullptr;
    if (!senderInfo)
        return;
    const int team = senderInfo->GetTeamIndex();
    RecipientFilter filter;
    for (int i = 1; i <= gpGlobals->maxClients; ++i)
    {
        IPlayerInfo* info = GetLivePlayerInfo(engine->PEntityOfEntIndex(i));
        if (IsRecipient(info) && info->GetTeamIndex() == team)
            filter.AddRecipient(i);
    }
    Send(filter, KIND_CHAT, text, 0);
}

void Messaging::SendAllHintMessage(const char* text)
{
    SendAll(KIND_HINT, text);
}

void Messaging::SendSingleHintMessage(edict_t* player, const char* text)
{
    SendSingle(player, KIND_HINT, text);
}

void Messaging::SendAllCenteredMessage(const char* text)
{
    SendAll(KIND_CENTER, text);
}

void Messaging::SendSingleCenteredMessage(edict_t* player, const char* text)
{
    SendSingle(player, KIND_CENTER, text);
}

void Messaging::SendAllMenu(int displaySeconds, const char* text)
{
    SendAll(KIND_MENU, text, displaySeconds);
}

void Messaging::SendSingleMenu(edict_t* player, int displaySeconds, const char* text)
{
    SendSingle(player, KIND_MENU, text, displaySeconds);
}

void Messaging::SendSourceTVMessage(edict_t* sourceTV, const char* text)
{
    SendSingle(sourceTV, KIND_CHAT, text, 0, true);
}

void Messaging::PrintTo(edict_t* player, const char* text)
{
    // Null text is dropped. A null player goes to the server console; when the engine interface is
    // missing, a player gets nothing.
    if (!text)
        return;
    if (!player)
        Msg("%s", text);
    else if (engine)
        engine->ClientPrintf(player, text);
}
