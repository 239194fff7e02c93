// Pins the virtual-table layout of our engine declarations. The engine calls the plugin callbacks by
// slot, so a reordered or inserted virtual function would silently call the wrong callback.
#include "eiface.h"
#include "filesystem.h"
#include "igameevents.h"
#include "igamemovement.h"
#include "irecipientfilter.h"
#include "iserverplugin.h"
#include "ivoiceserver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace
{
// Itanium C++ ABI: a pointer to a virtual member function holds 1 + the byte offset of its
// vtable entry.
template <typename F> int SlotOf(F memberFunction)
{
    static_assert(sizeof(F) == 2 * sizeof(std::uintptr_t), "Itanium member function pointer");
    std::uintptr_t raw[2];
    std::memcpy(raw, &memberFunction, sizeof(raw));
    if ((raw[0] & 1) == 0)
        return -1; // not virtual
    return static_cast<int>((raw[0] - 1) / sizeof(void*));
}

struct SlotRow
{
    const char* name;
    int actual;
    int expected;
};

template <size_t N> void ExpectSlots(const SlotRow (&rows)[N])
{
    for (const SlotRow& row : rows)
        EXPECT_EQ(row.actual, row.expected) << row.name;
}
} // namespace

TEST(SdkLayout, PluginCallbacksKeepTheEngineSlotOrder)
{
    using C = IServerPluginCallbacks;
    const SlotRow rows[] = {
        {"Load", SlotOf(&C::Load), 0},
        {"Unload", SlotOf(&C::Unload), 1},
        {"Pause", SlotOf(&C::Pause), 2},
        {"UnPause", SlotOf(&C::UnPause), 3},
        {"GetPluginDescription", SlotOf(&C::GetPluginDescription), 4},
        {"LevelInit", SlotOf(&C::LevelInit), 5},
        {"ServerActivate", SlotOf(&C::ServerActivate), 6},
        {"GameFrame", SlotOf(&C::GameFrame), 7},
        {"LevelShutdown", SlotOf(&C::LevelShutdown), 8},
        {"ClientActive", SlotOf(&C::ClientActive), 9},
        {"ClientDisconnect", SlotOf(&C::ClientDisconnect), 10},
        {"ClientPutInServer", SlotOf(&C::ClientPutInServer), 11},
        {"SetCommandClient", SlotOf(&C::SetCommandClient), 12},
        {"ClientSettingsChanged", SlotOf(&C::ClientSettingsChanged), 13},
        {"ClientConnect", SlotOf(&C::ClientConnect), 14},
        {"ClientCommand", SlotOf(&C::ClientCommand), 15},
        {"NetworkIDValidated", SlotOf(&C::NetworkIDValidated), 16},
        {"OnQueryCvarValueFinished", SlotOf(&C::OnQueryCvarValueFinished), 17},
        {"OnEdictAllocated", SlotOf(&C::OnEdictAllocated), 18},
        {"OnEdictFreed", SlotOf(&C::OnEdictFreed), 19},
    };
    ExpectSlots(rows);
}

TEST(SdkLayout, RecipientFilterSlotsFollowTheTwoDestructorEntries)
{
    using F = IRecipientFilter;
    const SlotRow rows[] = {
        {"IsReliable", SlotOf(&F::IsReliable), 2},
        {"IsInitMessage", SlotOf(&F::IsInitMessage), 3},
        {"GetRecipientCount", SlotOf(&F::GetRecipientCount), 4},
        {"GetRecipientIndex", SlotOf(&F::GetRecipientIndex), 5},
    };
    ExpectSlots(rows);
}

TEST(SdkLayout, EngineServerSlotsKeepTheirOrderWithLogPrintLast)
{
    using E = IVEngineServer;
    const SlotRow rows[] = {
        {"ServerCommand", SlotOf(&E::ServerCommand), 0},
        {"ServerExecute", SlotOf(&E::ServerExecute), 1},
        {"ClientPrintf", SlotOf(&E::ClientPrintf), 2},
        {"UserMessageBegin", SlotOf(&E::UserMessageBegin), 3},
        {"MessageEnd", SlotOf(&E::MessageEnd), 4},
        {"GetClientConVarValue", SlotOf(&E::GetClientConVarValue), 5},
        {"IndexOfEdict", SlotOf(&E::IndexOfEdict), 6},
        {"PEntityOfEntIndex", SlotOf(&E::PEntityOfEntIndex), 7},
        {"GetPlayerUserId", SlotOf(&E::GetPlayerUserId), 8},
        {"GetPlayerNetworkIDString", SlotOf(&E::GetPlayerNetworkIDString), 9},
        {"GetGameDir", SlotOf(&E::GetGameDir), 10},
        {"ForceExactFile", SlotOf(&E::ForceExactFile), 11},
        {"PrecacheGeneric", SlotOf(&E::PrecacheGeneric), 12},
        {"IsGenericPrecached", SlotOf(&E::IsGenericPrecached), 13},
        {"LogPrint", SlotOf(&E::LogPrint), 14},
    };
    ExpectSlots(rows);
}

TEST(SdkLayout, HookedInterfaceFunctionsSitWhereTheHooksExpectThem)
{
    const SlotRow rows[] = {
        {"IGameMovement::ProcessMovement", SlotOf(&IGameMovement::ProcessMovement), 2},
        {"IVoiceServer::GetClientListening", SlotOf(&IVoiceServer::GetClientListening), 2},
        {"IVoiceServer::SetClientListening", SlotOf(&IVoiceServer::SetClientListening), 3},
        {"IGameEventListener2::FireGameEvent", SlotOf(&IGameEventListener2::FireGameEvent), 2},
    };
    ExpectSlots(rows);
}

TEST(SdkLayout, FileSystemSlotsOnlyGrowAtTheEnd)
{
    // Functions added to the interface go behind the older ones, so a plugin built against the earlier
    // declaration still calls the right entries.
    using F = IFileSystem;
    const SlotRow rows[] = {
        {"AddSearchPath", SlotOf(&F::AddSearchPath), 0},
        {"RemoveSearchPath", SlotOf(&F::RemoveSearchPath), 1},
        {"RemoveFile", SlotOf(&F::RemoveFile), 2},
        {"RenameFile", SlotOf(&F::RenameFile), 3},
        {"CreateDirHierarchy", SlotOf(&F::CreateDirHierarchy), 4},
        {"IsDirectory", SlotOf(&F::IsDirectory), 5},
        {"FileExists", SlotOf(&F::FileExists), 6},
        {"Size", SlotOf(&F::Size), 7},
        {"Open", SlotOf(&F::Open), 8},
        {"Close", SlotOf(&F::Close), 9},
        {"Read", SlotOf(&F::Read), 10},
        {"Write", SlotOf(&F::Write), 11},
        {"ReadLine", SlotOf(&F::ReadLine), 12},
        {"EndOfFile", SlotOf(&F::EndOfFile), 13},
        {"FPrintf", SlotOf(&F::FPrintf), 14},
        {"FindFirstEx", SlotOf(&F::FindFirstEx), 15},
        {"FindNext", SlotOf(&F::FindNext), 16},
        {"FindClose", SlotOf(&F::FindClose), 17},
        {"Flush", SlotOf(&F::Flush), 18},
        {"IsOk", SlotOf(&F::IsOk), 19},
    };
    ExpectSlots(rows);
}
