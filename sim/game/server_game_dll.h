#pragma once
// IServerGameDLL: what the game tells the engine and plugins about itself, from a small profile.
#include <string>

#include "eiface.h"
#include "game/server_classes.h"

namespace sim
{
struct GameProfile
{
    std::string gameDescription = "Counter-Strike: Source";
    float tickInterval = 0.015f; // seconds per tick
    ServerClassOptions serverClasses;
};

class ServerGameDLL : public IServerGameDLL
{
public:
    explicit ServerGameDLL(const GameProfile& profile = GameProfile());

    const char* GetGameDescription() override { return m_GameDescription.c_str(); }
    float GetTickInterval() const override { return m_flTickInterval; }
    ServerClass* GetAllServerClasses() override { return m_ServerClasses.GetHead(); }

    ServerClassList& GetServerClassList() { return m_ServerClasses; }

private:
    std::string m_GameDescription;
    float m_flTickInterval;
    ServerClassList m_ServerClasses;
};
} // namespace sim
