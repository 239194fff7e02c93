// Player names and settings used as weapons: control characters and line breaks in names at connection and
// on renaming, an empty name, and cl_cmdrate with a leading plus sign.
#include "plugin_test_util.h"

using namespace plugintest;

namespace
{
const char* const ILLEGAL_NAME = "Tesmar - Illegal character in player name";
const char* const EMPTY_NAME = "Tesmar - Name Exploit";
const char* const ILLEGAL_CMDRATE = "Tesmar - Illegal character in cl_cmdrate";

class NameCheckTest : public PluginTest
{
protected:
    // The reject text, "" when he got in.
    std::string ConnectNamed(const std::string& name)
    {
        sim::ClientOptions options;
        options.name = name;
        std::string reject;
        return S().Connect(options, &reject) != 0 ? "" : reject;
    }
};

TEST_F(NameCheckTest, ForbiddenCharactersAreRefusedAtConnection)
{
    struct Case
    {
        const char* name;
        bool refused;
    };
    const Case cases[] = {
        {"Plain Name", false},
        {"Red\x03Name", true},
        {"\x07\x01\x03\x04", true}, // nothing left once cleaned
        {"Fake\n[01/01/27-10:00] Tesmar: Plugin UNLOADED!", true},
        {"Carriage\rReturn", true},
        {"Tab\tIs Fine", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.refused ? ILLEGAL_NAME : "", ConnectNamed(c.name)) << c.name;
}

TEST_F(NameCheckTest, RenamesAndCommandRatesKickThroughTheQueue)
{
    struct Case
    {
        const char* name;    // his new name (null: unchanged)
        const char* cmdRate; // his new cl_cmdrate (null: unchanged)
        const char* reason;  // null: he stays
    };
    const Case cases[] = {
        {"Still\x03"
         "Colourful",
         nullptr, ILLEGAL_NAME},
        {"", nullptr, EMPTY_NAME},
        {"Two\nLines", nullptr, ILLEGAL_NAME},
        {nullptr, "+66", ILLEGAL_CMDRATE},
        {nullptr, "66+", nullptr},
        {"Bad\x04"
         "Both",
         "+100", ILLEGAL_NAME}, // the first reason queued stays
        {"Renamed", nullptr, nullptr},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        const std::string name = "Player" + std::to_string(++n);
        const int client = S().Connect(name, "STEAM_0:0:" + std::to_string(n), 2);
        ASSERT_NE(0, client);
        const int userId = S().Engine().Clients().Client(client)->userId;
        if (c.name)
            S().SetClientCvar(client, "name", c.name);
        if (c.cmdRate)
            S().SetClientCvar(client, "cl_cmdrate", c.cmdRate);
        S().AdvanceTicks(1);
        std::vector<std::string> reasons;
        for (const sim::KickRecord& kick : S().Kicks())
        {
            if (kick.userId == userId)
                reasons.push_back(kick.reason);
        }
        const std::vector<std::string> expected =
            c.reason ? std::vector<std::string>{c.reason} : std::vector<std::string>{};
        EXPECT_EQ(expected, reasons) << name;
    }
}

TEST_F(NameCheckTest, EverythingIsAcceptedWhileThePluginIsOff)
{
    S().Command("ts_active 0");
    EXPECT_EQ("", ConnectNamed("Red\x03Name"));
    const int client = S().Connect("Quiet", "STEAM_0:0:9", 2);
    S().SetClientCvar(client, "name", "");
    S().SetClientCvar(client, "cl_cmdrate", "+66");
    S().AdvanceTicks(2);
    EXPECT_TRUE(S().Kicks().empty());
}
} // namespace
