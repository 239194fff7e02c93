/*
 * Checks the tier1 console registry from a module's side. A CCvar is handed to tier1 through a
 * list of factories, ConVar_Register links the module's ConVars and ConCommands into it, and
 * ConVar_Unregister takes them out again. The fixture connects before each test and unregisters
 * and disconnects after it, so each test starts with g_pCVar pointing at a new, empty registry.
 * The tests cover case-insensitive lookup, shadowing between objects of one name, refusal of
 * double or nameless registration, removal on destruction, global change callbacks, and the
 * interface factory.
 */
#include "icvar.h"
#include "tier1/convar.h"
#include "tier1/interface.h"
#include "tier1/tier1.h"
#include "vstdlib/cvar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Points at the CCvar under test while a test runs. EngineFactory answers with it, and each test
// resets it to null once that CCvar is done.
ICvar* s_pEngineCvar = nullptr;

// Only the exact CVAR_INTERFACE_VERSION name gets IFACE_OK and the current registry. Any other
// name gets IFACE_FAILED and null. pReturnCode may be null.
void* EngineFactory(const char* pName, int* pReturnCode)
{
    bool bKnown = std::string(pName) == CVAR_INTERFACE_VERSION;
    if (pReturnCode)
        *pReturnCode = bKnown ? IFACE_OK : IFACE_FAILED;
    return bKnown ? s_pEngineCvar : nullptr;
}

// Fails every name. It is placed first in the fixture's list, so connecting has to look past a
// factory that fails.
void* EmptyFactory(const char* pName, int* pReturnCode)
{
    if (pReturnCode)
        *pReturnCode = IFACE_FAILED;
    return nullptr;
}

// Ordered record of what commands and hooks did. The tests compare it whole, and SetUp clears it.
std::vector<std::string> s_Events;

// ArgS is the text after the command name, so dispatching alias x "y z" records: engine alias x "y
// z".
void EngineAlias(const CCommand& command)
{
    s_Events.push_back(std::string("engine alias ") + command.ArgS());
}

// Registered through ConCommand's no-argument callback form.
void NoArgCommand()
{
    s_Events.push_back("no-arg command");
}

// A command that does its own work at registration: it looks up what the engine has under its name
// before registering, and notes what it saw.
class CRecordingCommand : public ConCommand
{
public:
    explicit CRecordingCommand(const char* pName) : ConCommand(pName, "records its registration", 0) {}

    // The lookup runs before the base Init, which is what registers the object. So m_pSeenBefore
    // holds what the registry had under the name, such as the engine's alias, and not this
    // command. The two log lines show the object unregistered before the base call and registered
    // after it.
    void Init() override
    {
        m_pSeenBefore = g_pCVar->FindCommand(GetName());
        s_Events.push_back(std::string("init ") + GetName() +
                           (IsRegistered() ? " registered" : " unregistered"));
        ConCommand::Init();
        s_Events.push_back(std::string("base init done ") + (IsRegistered() ? "registered" : "unregistered"));
    }

    // Records itself, then forwards to the command it shadowed, so that command still runs behind
    // the hook.
    void Dispatch(const CCommand& command) override
    {
        s_Events.push_back("hook in front");
        if (m_pSeenBefore)
            m_pSeenBefore->Dispatch(command);
    }

    // Stays null when nothing held the name at registration; Dispatch then swallows the command.
    ConCommand* m_pSeenBefore = nullptr;
};

// Follows the registry's list from GetCommands through GetNext. It keeps commands when bCommands
// is true and variables otherwise, so results show list order and duplicate names.
std::vector<std::string> WalkNames(const ICvar& cvar, bool bCommands)
{
    std::vector<std::string> names;
    for (const ConCommandBase* p = cvar.GetCommands(); p; p = p->GetNext())
    {
        if (p->IsCommand() == bCommands)
            names.push_back(p->GetName());
    }
    return names;
}

// Boots a registry, connects this module's tier1 to it, and undoes both afterwards.
class RegistryTest : public ::testing::Test
{
protected:
    // The assertion on g_pCVar shows that connecting skipped the failing EmptyFactory and took the
    // registry from EngineFactory.
    void SetUp() override
    {
        s_Events.clear();
        s_pEngineCvar = &m_Cvar;
        CreateInterfaceFn factories[] = {EmptyFactory, EngineFactory};
        ASSERT_TRUE(ConnectTier1Libraries(factories, 2));
        ASSERT_EQ(g_pCVar, &m_Cvar);
    }

    // Unregisters while g_pCVar still points at m_Cvar, then disconnects, which must leave g_pCVar
    // null.
    void TearDown() override
    {
        ConVar_Unregister();
        DisconnectTier1Libraries();
        EXPECT_EQ(g_pCVar, nullptr);
        s_pEngineCvar = nullptr;
    }

    // New and empty for each test.
    CCvar m_Cvar;
};
} // namespace

// Objects made before ConVar_Register stay out of the registry. Registering ORs the given flag
// into each object's flags, for example FCVAR_NOTIFY | FCVAR_GAMEDLL. It also gives all of them
// one DLL identifier other than CVAR_DLL_IDENTIFIER_INVALID.
TEST_F(RegistryTest, OnlyConVarRegisterHandsObjectsToTheEngine)
{
    ConVar var("reg_var", "1", FCVAR_NOTIFY);
    ConCommand command("reg_cmd", NoArgCommand, "help");
    EXPECT_FALSE(var.IsRegistered());
    EXPECT_EQ(m_Cvar.FindCommandBase("reg_var"), nullptr);
    EXPECT_EQ(m_Cvar.GetCommands(), nullptr);

    ConVar_Register(FCVAR_GAMEDLL);
    EXPECT_TRUE(var.IsRegistered());
    EXPECT_EQ(m_Cvar.FindVar("REG_VAR"), &var);
    EXPECT_EQ(m_Cvar.FindCommand("Reg_Cmd"), &command);
    EXPECT_EQ(var.GetFlags(), FCVAR_NOTIFY | FCVAR_GAMEDLL);
    EXPECT_NE(var.GetDLLIdentifier(), CVAR_DLL_IDENTIFIER_INVALID);
    EXPECT_EQ(var.GetDLLIdentifier(), command.GetDLLIdentifier());

    // Made after registration: joins at once.
    ConVar late("reg_late", "2");
    EXPECT_TRUE(late.IsRegistered());
    EXPECT_EQ(m_Cvar.FindVar("reg_late"), &late);

    // The no-argument callback form.
    m_Cvar.FindCommand("reg_cmd")->Dispatch(CCommand());
    EXPECT_EQ(s_Events, std::vector<std::string>{"no-arg command"});

    // Unlinks every object, including late, and clears each one's next link.
    ConVar_Unregister();
    EXPECT_FALSE(var.IsRegistered());
    EXPECT_FALSE(late.IsRegistered());
    EXPECT_EQ(m_Cvar.GetCommands(), nullptr);
    EXPECT_EQ(var.GetNext(), nullptr);

    // Registering again (a second load) brings them all back.
    ConVar_Register();
    EXPECT_EQ(m_Cvar.FindVar("reg_var"), &var);
    EXPECT_EQ(m_Cvar.FindVar("reg_late"), &late);
}

// FindVar and FindCommand each pass over an object of the other kind with the matching name, while
// FindCommandBase returns either. An unknown or null name yields null, and the const overloads
// find the same objects.
TEST_F(RegistryTest, FindTellsVariablesFromCommands)
{
    ConVar var("find_var", "1");
    ConCommand command("find_cmd", EngineAlias);
    ConVar_Register();

    EXPECT_EQ(m_Cvar.FindVar("find_cmd"), nullptr);
    EXPECT_EQ(m_Cvar.FindCommand("find_var"), nullptr);
    EXPECT_EQ(m_Cvar.FindCommandBase("find_cmd"), &command);
    EXPECT_EQ(m_Cvar.FindVar("missing"), nullptr);
    EXPECT_EQ(m_Cvar.FindVar(nullptr), nullptr);
    const ICvar& constCvar = m_Cvar;
    EXPECT_EQ(constCvar.FindVar("FIND_VAR"), &var);
    EXPECT_EQ(constCvar.FindCommand("find_cmd"), &command);

    EXPECT_EQ(WalkNames(m_Cvar, true), std::vector<std::string>{"find_cmd"});
    EXPECT_EQ(WalkNames(m_Cvar, false), std::vector<std::string>{"find_var"});
}

TEST_F(RegistryTest, InitOverrideRunsBeforeBaseRegistrationAndWinsTheName)
{
    // The engine's own command, registered directly by the engine before any module.
    ConCommand engineAlias("alias", EngineAlias, "engine alias");
    // Registered straight into m_Cvar without ConVar_Register, as the engine's own command would
    // be.
    ASSERT_TRUE(m_Cvar.RegisterConCommand(&engineAlias));

    // Constructing the hook does not register it. The name still resolves to the engine's command
    // until ConVar_Register runs the hook's Init.
    CRecordingCommand hook("alias");
    EXPECT_EQ(m_Cvar.FindCommand("alias"), &engineAlias);
    ConVar_Register();

    const std::vector<std::string> expected = {"init alias unregistered", "base init done registered"};
    EXPECT_EQ(s_Events, expected);
    EXPECT_EQ(hook.m_pSeenBefore, &engineAlias);
    // Once registered, the newer object wins the name.
    EXPECT_EQ(m_Cvar.FindCommand("alias"), &hook);

    // The engine runs whatever it finds under the name: the hook first, which passes on.
    s_Events.clear();
    CCommand command;
    command.Tokenize("alias x \"y z\"");
    m_Cvar.FindCommand("alias")->Dispatch(command);
    EXPECT_EQ(s_Events, (std::vector<std::string>{"hook in front", "engine alias x \"y z\""}));

    // Both stay in the list; unregistering the module finds the engine's command again.
    EXPECT_EQ(WalkNames(m_Cvar, true), (std::vector<std::string>{"alias", "alias"}));
    ConVar_Unregister();
    // ConVar_Unregister leaves the directly registered engine command in place, and the name
    // resolves to it again.
    EXPECT_EQ(m_Cvar.FindCommand("alias"), &engineAlias);
    EXPECT_TRUE(engineAlias.IsRegistered());
    EXPECT_EQ(WalkNames(m_Cvar, true), std::vector<std::string>{"alias"});
}

// Lookup returns the most recently registered object of a name, here second over first, even with
// another object registered between them.
TEST_F(RegistryTest, LaterRegistrationShadowsUntilItLeaves)
{
    ConVar first("shared", "first");
    ConVar second("shared", "second");
    ConVar third("other", "x");
    ASSERT_TRUE(m_Cvar.RegisterConCommand(&first));
    ASSERT_TRUE(m_Cvar.RegisterConCommand(&third));
    ASSERT_TRUE(m_Cvar.RegisterConCommand(&second));
    EXPECT_STREQ(m_Cvar.FindVar("SHARED")->GetString(), "second");

    // Taken out of the middle of the list: the links around it stay intact.
    m_Cvar.UnregisterConCommand(&third);
    // Removing third from between first and second leaves both shared objects reachable.
    EXPECT_EQ(WalkNames(m_Cvar, false), (std::vector<std::string>{"shared", "shared"}));
    m_Cvar.UnregisterConCommand(&second);
    // With second gone, first answers the name again, and second's next link is cleared.
    EXPECT_STREQ(m_Cvar.FindVar("shared")->GetString(), "first");
    EXPECT_EQ(second.GetNext(), nullptr);
    EXPECT_FALSE(second.IsRegistered());
    // Not in the list: nothing happens.
    m_Cvar.UnregisterConCommand(&second);
    EXPECT_EQ(WalkNames(m_Cvar, false), std::vector<std::string>{"shared"});
}

// Refused: an object already in this or any other registry, a null pointer, and an empty name.
// Only the first call adds the variable.
TEST_F(RegistryTest, RegisteringTwiceIsRefused)
{
    ConVar var("twice", "1");
    EXPECT_TRUE(m_Cvar.RegisterConCommand(&var));
    EXPECT_FALSE(m_Cvar.RegisterConCommand(&var));
    CCvar otherRegistry;
    EXPECT_FALSE(otherRegistry.RegisterConCommand(&var));
    EXPECT_FALSE(m_Cvar.RegisterConCommand(nullptr));
    ConVar nameless("", "1");
    EXPECT_FALSE(m_Cvar.RegisterConCommand(&nameless));
    EXPECT_EQ(WalkNames(m_Cvar, false), std::vector<std::string>{"twice"});

    // ConVar_Register skips what is already registered rather than linking it twice.
    ConVar_Register();
    EXPECT_EQ(WalkNames(m_Cvar, false), std::vector<std::string>{"twice"});
}

TEST_F(RegistryTest, DestroyedObjectsLeaveTheRegistry)
{
    ConVar keep("keep", "1");
    ConVar_Register();
    {
        ConVar temporary("temporary", "1");
        EXPECT_EQ(m_Cvar.FindVar("temporary"), &temporary);
    }
    // Destroying a registered object takes it out of the list.
    EXPECT_EQ(m_Cvar.FindVar("temporary"), nullptr);
    EXPECT_EQ(WalkNames(m_Cvar, false), std::vector<std::string>{"keep"});

    // A registry that goes first lets go of its objects, so their destructors do not reach back into it.
    CCvar* pShortLived = new CCvar;
    // Made after ConVar_Register, so orphan joins m_Cvar at once. Unregistering first frees it to
    // be registered into pShortLived.
    ConVar orphan("orphan", "1");
    ConVar_Unregister();
    ASSERT_TRUE(pShortLived->RegisterConCommand(&orphan));
    delete pShortLived;
    EXPECT_FALSE(orphan.IsRegistered());
}

namespace
{
std::vector<std::string> s_GlobalChanges;

void GlobalChange(IConVar* var, const char* pOldValue, float flOldValue)
{
    s_GlobalChanges.push_back(std::string(var->GetName()) + " from " + pOldValue);
}
} // namespace

// The callback fires only on a real change and receives the old string. It runs once even though
// it was installed twice, and it stops after removal.
TEST_F(RegistryTest, GlobalChangeCallbacksSeeEveryRealChange)
{
    s_GlobalChanges.clear();
    ConVar a("watched_a", "1");
    ConVar b("watched_b", "1");
    ConVar_Register();
    m_Cvar.InstallGlobalChangeCallback(GlobalChange);
    m_Cvar.InstallGlobalChangeCallback(GlobalChange); // once only

    // Setting "2" twice records one change. Setting b through the int overload still reports the
    // old string "1".
    a.SetValue("2");
    a.SetValue("2");
    b.SetValue(3);
    EXPECT_EQ(s_GlobalChanges, (std::vector<std::string>{"watched_a from 1", "watched_b from 1"}));

    m_Cvar.RemoveGlobalChangeCallback(GlobalChange);
    a.SetValue("4");
    EXPECT_EQ(s_GlobalChanges.size(), 2u);
}

namespace
{
// The protected non-virtual destructor keeps the interface from being deleted through its pointer;
// the instance is the global s_SelfTest.
class ISelfTest
{
public:
    virtual int Answer() const = 0;

protected:
    ~ISelfTest() = default;
};

class CSelfTest : public ISelfTest
{
public:
    int Answer() const override { return 42; }
};

CSelfTest s_SelfTest;
} // namespace

// Makes s_SelfTest known to this module's factory under exactly Tier1SelfTest001, which
// CreateInterface and Sys_GetFactoryThis both answer below.
EXPOSE_SINGLE_INTERFACE_GLOBALVAR(CSelfTest, ISelfTest, "Tier1SelfTest001", s_SelfTest);

// Only the exact registered name succeeds. Another version, different letter case or a null name
// fails with IFACE_FAILED.
TEST(InterfaceTest, FactoriesAnswerKnownNamesOnly)
{
    int nReturnCode = -1;
    void* pSelf = CreateInterface("Tier1SelfTest001", &nReturnCode);
    EXPECT_EQ(nReturnCode, IFACE_OK);
    ASSERT_NE(pSelf, nullptr);
    EXPECT_EQ(Sys_GetFactoryThis()("Tier1SelfTest001", nullptr), pSelf);
    EXPECT_EQ(static_cast<ISelfTest*>(pSelf)->Answer(), 42);

    nReturnCode = -1;
    EXPECT_EQ(CreateInterface("Tier1SelfTest002", &nReturnCode), nullptr);
    EXPECT_EQ(nReturnCode, IFACE_FAILED);
    // Version strings match exactly.
    EXPECT_EQ(CreateInterface("tier1selftest001", nullptr), nullptr);
    EXPECT_EQ(CreateInterface(nullptr, &nReturnCode), nullptr);
    EXPECT_EQ(nReturnCode, IFACE_FAILED);
}

// ConnectTier1Libraries fails when no factory yields the registry and passes over null entries.
// Disconnecting clears g_pCVar.
TEST(InterfaceTest, ConnectFindsTheRegistryAmongFactories)
{
    CCvar cvar;
    s_pEngineCvar = &cvar;
    CreateInterfaceFn none[] = {EmptyFactory, nullptr};
    EXPECT_FALSE(ConnectTier1Libraries(none, 2));
    EXPECT_EQ(g_pCVar, nullptr);
    CreateInterfaceFn some[] = {nullptr, EngineFactory};
    EXPECT_TRUE(ConnectTier1Libraries(some, 2));
    EXPECT_EQ(g_pCVar, &cvar);
    DisconnectTier1Libraries();
    EXPECT_EQ(g_pCVar, nullptr);

    // Without a registry, ConVar_Register registers nothing and leaves the module unregistered.
    ConVar var("unconnected", "1");
    ConVar_Register();
    EXPECT_FALSE(var.IsRegistered());
    s_pEngineCvar = nullptr;
}
