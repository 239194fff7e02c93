#pragma once
// Client slots: who is connected, with which name, user id, network ID, team and console variables,
// and what he has been shown.
#include "iplayerinfo.h"
#include "mathlib.h"
#include "text_map.h"
#include "types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim
{

// The client variable that switches a client's voice on or off.
constexpr const char* VOICE_MODENABLE_CVAR = "voice_modenable";
// The "vban" line a client sends for a mute mask (bit s-1: sender s muted): four 32-bit hex words.
std::string VbanCommand(std::uint64_t mutedMask);

struct ClientRecord;

// The game's view of one client slot, handed to plugins by the player info manager.
class PlayerInfo : public IPlayerInfo
{
public:
    explicit PlayerInfo(ClientRecord& record) : m_record(record) {}

    const char* GetName() override;
    int GetUserID() override;
    const char* GetNetworkIDString() override;
    int GetTeamIndex() override;
    bool IsConnected() override;
    bool IsHLTV() override;
    bool IsPlayer() override;
    bool IsFakeClient() override;
    bool IsDead() override;
    bool IsInAVehicle() override;
    bool IsObserver() override;

private:
    ClientRecord& m_record;
};

// A cvar query sent to a client and not yet answered.
struct PendingQuery
{
    int cookie;
    std::string name;
    int dueFrame;
};

// The user commands a client sends each tick.
struct MovementPattern
{
    int commandsPerTick = 1; // more than one: a sped-up client
    // When above 0, replaces commandsPerTick: the client sends this many commands per second of game time,
    // spread over the ticks (69 a second at 66 ticks is a client a little too fast).
    double commandsPerSecond = 0.0;
    int buttons = 0;
    QAngle viewAngles;
    Vector velocity;
    float maxSpeed = 250.0f;
};

// What came out of the game's movement for the last user command.
struct MovementResult
{
    int buttons = 0;
    QAngle viewAngles;
    Vector velocity;
    int commandsProcessed = 0;
};

struct ClientRecord
{
    // shownCount counts the entries Show adds, for the whole table (ClientTable::ShownCount).
    ClientRecord(int slotIndex, size_t& shownCount) : index(slotIndex), info(*this), m_shownCount(shownCount)
    {
    }
    ClientRecord(const ClientRecord&) = delete;
    ClientRecord& operator=(const ClientRecord&) = delete;

    int index;                // 1..maxClients
    bool connected = false;   // from a granted connect until disconnect
    double connectedAt = 0.0; // game time of the granted connect
    bool inServer = false;    // ClientPutInServer ran
    bool active = false;      // ClientActive ran on this level
    bool fake = false;        // bot or SourceTV
    bool hltv = false;
    int userId = 0;
    std::string name;
    std::string networkId; // what the engine reports now
    std::string steamId;   // what it reports once validated
    Validation validation = Validation::AFTER_DELAY;
    double validateAt = 0.0; // game time
    bool validated = false;
    std::string address;
    int team = 0;
    bool alive = false;
    bool inVehicle = false; // riding a vehicle: the vehicle, not the player's own movement, moves him
    int frags = 0;          // the score: kills of others less suicides
    int ping = 0;           // milliseconds
    int loss = 0;           // percent
    int queryDelayFrames = 3;
    TextMap cvars;
    std::vector<std::pair<std::string, QueryAnswer>> queryOverrides;
    std::vector<PendingQuery> queries;
    MovementPattern movement;
    bool moving = false;
    long long moveTicks = 0; // ticks since the movement pattern was set
    long long moveSent = 0;  // commands sent since then
    MovementResult lastMove; // its buttons are the next command's old buttons
    std::vector<TranscriptEntry> transcript;
    size_t transcriptDropped = 0; // entries trimmed from its front (see record_limits.h)
    std::string menuParts;        // ShowMenu text received with "more to come"
    // Bit s-1: this client has muted client s in his voice settings.
    unsigned long long mutedMask = 0;
    PlayerInfo info;

    // The client's value of a console variable, or null when he has none of that name.
    const char* CvarValue(const std::string& cvar) const;
    void SetCvar(const std::string& cvar, const std::string& value);
    // The answer this client gives to a query; false when it never answers.
    bool AnswerQuery(const std::string& cvar, int& status, std::string& value) const;
    // Something the player is shown, added to his transcript.
    void Show(MessageKind kind, const std::string& text);

private:
    size_t& m_shownCount;
};

} // namespace sim
