// Self-contained pieces of the core: Steam ID trimming, command-argument cleaning, status texts and
// stickiness, the module path split, the recipient filter's list, the entity table walks, and the
// module's terminate handler.
#include <gtest/gtest.h>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "services/EventLog.h"
#include "services/InternalVarAccessor.h"
#include "services/ModuleInformation.h"
#include "services/PluginState.h"
#include "eiface.h"
#include "services/KickQueue.h"
#include "messaging/RecipientFilter.h"
#include "server_class.h"
#include "tier1/convar.h"

namespace
{
// Only the STEAM_ prefix is checked: it is dropped and the rest kept as it is, even "I"; any ID
// without it, a bot's or an empty one, becomes empty.
TEST(TrimSteamID, DropsThePrefixOrEverything)
{
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {{"STEAM_0:1:12345", "0:1:12345"}, {"STEAM_", ""}, {"BOT", ""}, {"", ""}, {"STEAM_I", "I"}};
    for (const auto& c : cases)
    {
        std::string id = c.in;
        TrimSteamID(id);
        EXPECT_EQ(c.out, id) << "input \"" << c.in << "\"";
    }
}

// Quote, angle brackets, newline, carriage return, tab, NUL, DEL and backslash each become a
// four-character \xNN escape in lower-case hex. Past MAX_FIELD the text is cut: in the last case,
// MAX_FIELD - 2 letters plus an escape of four would reach MAX_FIELD + 2, so the escape is dropped
// and MAX_FIELD - 2 letters remain.
TEST(EventLog, EscapesWhatCouldEndALineOrAFieldAndCutsWithoutSplittingAnEscape)
{
    const struct
    {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain text 123 ()", "plain text 123 ()"},
        {"a\"b", "a\\x22b"},
        {"<1><STEAM_0:0:1><CT>", "\\x3c1\\x3e\\x3cSTEAM_0:0:1\\x3e\\x3cCT\\x3e"},
        {"line\nL 01/01", "line\\x0aL 01/01"},
        {"\r\t\x7f\\", "\\x0d\\x09\\x7f\\x5c"},
        {std::string(1, '\0'), "\\x00"},
        {std::string(EventLog::MAX_FIELD + 10, 'a'), std::string(EventLog::MAX_FIELD, 'a')},
        // An escape that would pass the limit is left out whole.
        {std::string(EventLog::MAX_FIELD - 2, 'a') + "\"", std::string(EventLog::MAX_FIELD - 2, 'a')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.out, EventLog::Escape(c.in)) << c.in;
}

// A line is the source, "triggered", the event with the tesmar_ prefix, then each property as (key
// "escaped value").
TEST(EventLog, LineLeavesOutWholePropertiesPastItsLimit)
{
    EXPECT_EQ("World triggered \"tesmar_live\"\n", EventLog::FormatLine("World", "live", {}));
    EXPECT_EQ("World triggered \"tesmar_x\" (a \"1\") (b \"\\x22\")\n",
              EventLog::FormatLine("World", "x", {{"a", "1"}, {"b", "\""}}));
    // Twenty properties of MAX_FIELD characters each cannot fit in MAX_LINE; the line must stay
    // within it, end in ")\n" so the last kept property is whole, and hold a single newline.
    LogProperties many;
    for (int i = 0; i < 20; ++i)
        many.push_back({"key", std::string(EventLog::MAX_FIELD, 'v')});
    const std::string line = EventLog::FormatLine("World", "x", many);
    EXPECT_LE(line.size(), EventLog::MAX_LINE);
    EXPECT_EQ('\n', line.back());
    EXPECT_EQ(")\n", line.substr(line.size() - 2));
    EXPECT_EQ(line.size() - 1, line.find('\n'));
}

TEST(TsState, TextsAndUpdateStatesAreSticky)
{
    EXPECT_STREQ("Ok", TsStateText(1));
    EXPECT_STREQ("Error", TsStateText(9));
    EXPECT_STREQ("Error", TsStateText(-1));
    EXPECT_STREQ("Server has been modified in a manner which may affect competitive play", TsStateText(8));

    // From a state: which new states are accepted.
    const struct
    {
        TSState from;
        TSState to;
        bool accepted;
    } cases[] = {
        {TS_STATE_UPDATE_READY, TS_STATE_SITE_UNREACHABLE, false},
        {TS_STATE_UPDATE_READY, TS_STATE_OK, false},
        {TS_STATE_UPDATE_READY, TS_STATE_UPDATE_FOUND, true},
        {TS_STATE_DOWNLOADING, TS_STATE_SERVER_MODIFIED, false},
        {TS_STATE_DOWNLOADING, TS_STATE_UPDATE_READY, true},
        {TS_STATE_DOWNLOADING, TS_STATE_ERROR, true},
        {TS_STATE_OK, TS_STATE_SITE_UNREACHABLE, true},
        {TS_STATE_SERVER_MODIFIED, TS_STATE_OK, true},
    };
    // Some states hold against others: from UPDATE_READY only UPDATE_FOUND, of the three tried,
    // gets in, and DOWNLOADING turns away SERVER_MODIFIED but takes UPDATE_READY and ERROR.
    for (const auto& c : cases)
    {
        // A fresh, active state for each case, so setting the starting state is accepted before
        // the move is tried.
        PluginState state;
        ASSERT_TRUE(state.IsActive());
        state.changeTsState(c.from);
        ASSERT_EQ(c.from, state.GetStatus());
        state.changeTsState(c.to);
        const TSState expected = c.accepted ? c.to : c.from;
        EXPECT_EQ(expected, state.GetStatus()) << c.from << " -> " << c.to;
        if (c.accepted)
        {
            // ts_status is a global variable, so it mirrors each accepted change as an integer.
            EXPECT_EQ(static_cast<int>(c.to), ts_status.GetInt())
                << "ts_status follows while active, " << c.to;
        }
    }
}

// The path splits after its last separator, '/' or '\' alike; with no separator, or nothing after
// the last one, the call fails and leaves the whole path as the directory and an empty file name.
TEST(ModuleInformation, SplitsTheLoaderPath)
{
    const struct
    {
        const char* path;
        bool ok;
        const char* directory;
        const char* file;
    } cases[] = {
        {"/srv/cstrike/addons/tesmar_i486.so", true, "/srv/cstrike/addons/", "tesmar_i486.so"},
        {"C:\\srv\\addons/x\\tesmar.dll", true, "C:\\srv\\addons/x\\", "tesmar.dll"},
        {"tesmar_i486.so", false, "tesmar_i486.so", ""},
        {"/srv/addons/", false, "/srv/addons/", ""},
        // The loader reporting no path: the game's addons directory (no engine here, so no game dir).
        {"", true, "/addons/", "tesmar_i486.so"},
    };
    // One object serves every case, so each call must overwrite what the previous one set.
    ModuleInformation plugin;
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.ok, plugin.InitModuleInformation(c.path)) << c.path;
        EXPECT_EQ(c.directory, plugin.GetModuleInformation().directory) << c.path;
        EXPECT_EQ(c.file, plugin.GetModuleInformation().fileName) << c.path;
    }
}

TEST(ModuleInformation, DigestOfTheFileOrEmpty)
{
    // mkstemp replaces the six X's with a unique name and opens the file; three bytes are written
    // so the digest has known content.
    char path[] = "/tmp/tesmar_moduleXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(3, write(fd, "abc", 3));
    close(fd);

    ModuleInformation plugin;
    ASSERT_TRUE(plugin.InitModuleInformation(path));
    // The MD5 of the three bytes written, as lower-case hex.
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", plugin.GetModuleInformation().md5);
    EXPECT_EQ(path, plugin.GetModuleInformation().fullPath);
    unlink(path);

    // The file is gone: the path still splits, so the call succeeds, but the digest is left empty.
    ASSERT_TRUE(plugin.InitModuleInformation(path));
    EXPECT_EQ("", plugin.GetModuleInformation().md5);
}

// The handler the module's own C++ runtime calls on std::terminate: the exception's (mangled) type and
// what() on standard error, then abort; the same words as the runtime's handler.
TEST(VerboseTerminateHandler, NamesTheExceptionInFlightAndAborts)
{
    // Installed in this process; EXPECT_DEATH runs each block in a child, which must die with
    // output matching the text as a regular expression, hence the escaped parentheses.
    std::set_terminate(__gnu_cxx::__verbose_terminate_handler);
    EXPECT_DEATH(
        {
            try
            {
                // The type is printed mangled, then what() follows on its own line.
                throw std::runtime_error("the reason");
            }
            catch (...)
            {
                std::terminate();
            }
        },
        "terminate called after throwing an instance of 'St13runtime_error'\n  what\\(\\):  the reason");
    EXPECT_DEATH(
        {
            try
            {
                // A thrown int is named by its one-letter mangled name, with no what() line since
                // it is not a std::exception.
                throw 42;
            }
            catch (...)
            {
                std::terminate();
            }
        },
        "terminate called after throwing an instance of 'i'");
    // Called outside any catch, there is no exception to name.
    EXPECT_DEATH(std::terminate(), "terminate called without an active exception");
}

TEST(RecipientFilter, ListWithoutDuplicatesAndBoundedIndex)
{
    RecipientFilter filter;
    // 3 given twice is kept once, at its first place; indexes follow the order of adding, and any
    // index outside 0 to count - 1, here 2 and -1, gives -1.
    filter.AddRecipient(3);
    filter.AddRecipient(1);
    filter.AddRecipient(3);
    ASSERT_EQ(2, filter.GetRecipientCount());
    EXPECT_EQ(3, filter.GetRecipientIndex(0));
    EXPECT_EQ(1, filter.GetRecipientIndex(1));
    EXPECT_EQ(-1, filter.GetRecipientIndex(2));
    EXPECT_EQ(-1, filter.GetRecipientIndex(-1));
    EXPECT_FALSE(filter.IsReliable());
    EXPECT_FALSE(filter.IsInitMessage());
}

TEST(InternalVarAccessor, FindsNestedPropsAndDataMapFieldsByOwnOffset)
{
    // m_iAccount sits only in DT_Local, reached through localdata's data table, so the search must
    // recurse.
    SendProp inner[] = {{"m_fFlags", 0x40, nullptr}, {"m_iAccount", 0x1c0, nullptr}};
    SendTable innerTable{inner, 2, "DT_Local"};
    SendProp outer[] = {{"m_iHealth", 0x10, nullptr}, {"localdata", 0x300, &innerTable}};
    SendTable outerTable{outer, 2, "DT_Player"};

    InternalVarAccessor accessor;
    SendProp* found = accessor.FindSendProp(&outerTable, "m_iAccount");
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(0x1c0, found->GetOffset()); // the enclosing table's offset is not added
    EXPECT_EQ(nullptr, accessor.FindSendProp(&outerTable, "m_iaccount")); // case-sensitive

    // FindInDataMap walks the map's own fields, the fields of an embedded map and the base map:
    // m_vecAbsOrigin is found through CBasePlayer's base and its m_nested field at 0x24, not 0x90
    // + 0x24; a field with no name does not stop the walk, and a name found nowhere gives 0.
    typedescription_t embeddedFields[] = {{"m_vecAbsOrigin", 0x24, nullptr}};
    datamap_t embedded{embeddedFields, 1, "Embedded", nullptr};
    typedescription_t baseFields[] = {{nullptr, 0x8, nullptr}, {"m_nested", 0x90, &embedded}};
    datamap_t baseMap{baseFields, 2, "CBaseEntity", nullptr};
    typedescription_t ownFields[] = {{"m_iHealth", 0x10, nullptr}};
    datamap_t ownMap{ownFields, 1, "CBasePlayer", &baseMap};

    EXPECT_EQ(0x24, accessor.FindInDataMap(&ownMap, "m_vecAbsOrigin"));
    EXPECT_EQ(0x10, accessor.FindInDataMap(&ownMap, "m_iHealth"));
    EXPECT_EQ(0, accessor.FindInDataMap(&ownMap, "m_missing"));
}

// A game whose server classes are built per case, to see what Init reports missing.
class ClassListGame : public IServerGameDLL
{
public:
    // Only the game description, tick interval and class list are answered; the list is rebuilt
    // for each case.
    const char* GetGameDescription() override { return "Counter-Strike: Source"; }
    float GetTickInterval() const override { return 0.015f; }
    ServerClass* GetAllServerClasses() override { return head; }
    ServerClass* head = nullptr;
};

TEST(InternalVarAccessor, InitNamesTheFirstMissingOffset)
{
    SendProp playerProps[] = {{"m_iAccount", 0x1c0, nullptr}};
    SendTable playerTable{playerProps, 1, "DT_CSPlayer"};
    SendProp entityProps[] = {{"m_angRotation", 0x20, nullptr}, {"movetype", 0x30, nullptr}};
    SendTable entityTable{entityProps, 2, "DT_BaseEntity"};
    SendProp basePlayerProps[] = {{"m_fFlags", 0x40, nullptr}};
    SendTable basePlayerTable{basePlayerProps, 1, "DT_BasePlayer"};
    SendProp noProps[] = {{"m_iHealth", 0x10, nullptr}};
    SendTable otherTable{noProps, 1, "DT_Other"};

    const struct
    {
        const char* what;
        SendTable* csPlayer; // null: the class is missing
        SendTable* baseEntity;
        SendTable* basePlayer;
        const char* missing;
    } cases[] = {
        {"everything there", &playerTable, &entityTable, &basePlayerTable, ""},
        {"no CCSPlayer", nullptr, &entityTable, &basePlayerTable, "CCSPlayer.m_iAccount"},
        {"no cash property", &otherTable, &entityTable, &basePlayerTable, "CCSPlayer.m_iAccount"},
        {"no entity properties", &playerTable, &otherTable, &basePlayerTable, "CBaseEntity.m_angRotation"},
        {"no flags", &playerTable, &entityTable, &otherTable, "CBasePlayer.m_fFlags"},
    };
    ClassListGame game;
    // Init reads the classes through this global; it is set back to null at the end so no later
    // test sees the local game.
    serverdll = &game;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ServerClass classes[3];
        const char* names[] = {"CCSPlayer", "CBaseEntity", "CBasePlayer"};
        SendTable* tables[] = {c.csPlayer, c.baseEntity, c.basePlayer};
        game.head = nullptr;
        // Built backwards so the list runs CCSPlayer, CBaseEntity, CBasePlayer; a null table
        // leaves its class out of the list entirely.
        for (int i = 2; i >= 0; --i)
        {
            if (!tables[i])
                continue;
            classes[i].m_pNetworkName = names[i];
            classes[i].m_pTable = tables[i];
            classes[i].m_pNext = game.head;
            game.head = &classes[i];
        }
        InternalVarAccessor accessor;
        // Init succeeds just when nothing is missing, and names the missing one as class.property:
        // DT_Other given as CCSPlayer's table lacks m_iAccount, so the answer is
        // "CCSPlayer.m_iAccount".
        EXPECT_EQ(*c.missing == '\0', accessor.Init());
        EXPECT_STREQ(c.missing, accessor.GetMissingOffset());
    }
    serverdll = nullptr;
}
} // namespace
