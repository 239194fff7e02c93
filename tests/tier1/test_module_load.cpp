// The engine's side of loading a module with its own copy of tier1: find it through its exported
// factory, let it register, run its commands, and see it leave cleanly.
#include "icvar.h"
#include "module/module_api.h"
#include "tier1/convar.h"
#include "vstdlib/cvar.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>
#include <vector>

namespace
{
ICvar* s_pModuleEngineCvar = nullptr;
int s_nEngineAliasRuns = 0;

void* ModuleEngineFactory(const char* pName, int* pReturnCode)
{
    bool bKnown = std::string(pName) == CVAR_INTERFACE_VERSION;
    if (pReturnCode)
        *pReturnCode = bKnown ? IFACE_OK : IFACE_FAILED;
    return bKnown ? s_pModuleEngineCvar : nullptr;
}

void EngineAliasCommand(const CCommand& command)
{
    ++s_nEngineAliasRuns;
}

std::vector<std::string> AllNames(const ICvar& cvar)
{
    std::vector<std::string> names;
    for (const ConCommandBase* p = cvar.GetCommands(); p; p = p->GetNext())
        names.push_back(p->GetName());
    return names;
}

void RunLine(ICvar& cvar, const char* pLine)
{
    CCommand command;
    ASSERT_TRUE(command.Tokenize(pLine));
    ConCommand* pCommand = cvar.FindCommand(command[0]);
    ASSERT_NE(pCommand, nullptr) << pLine;
    pCommand->Dispatch(command);
}

class ModuleLoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_pModuleEngineCvar = &m_Cvar;
        s_nEngineAliasRuns = 0;
        ASSERT_TRUE(m_Cvar.RegisterConCommand(&m_EngineAlias));
        m_pLibrary = dlopen(TIER1_TEST_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_pLibrary, nullptr) << dlerror();
    }

    void TearDown() override
    {
        if (m_pLibrary)
            dlclose(m_pLibrary);
        s_pModuleEngineCvar = nullptr;
    }

    ITier1TestModule* Acquire()
    {
        auto factory = reinterpret_cast<CreateInterfaceFn>(dlsym(m_pLibrary, "CreateInterface"));
        if (!factory)
            return nullptr;
        int nReturnCode = IFACE_FAILED;
        auto* pModule = static_cast<ITier1TestModule*>(factory(TIER1_TEST_MODULE_VERSION, &nReturnCode));
        return nReturnCode == IFACE_OK ? pModule : nullptr;
    }

    CCvar m_Cvar;
    ConCommand m_EngineAlias{"alias", EngineAliasCommand, "engine alias"};
    void* m_pLibrary = nullptr;
};
} // namespace

TEST_F(ModuleLoadTest, ModuleExportsOnlyItsFactory)
{
    EXPECT_NE(dlsym(m_pLibrary, "CreateInterface"), nullptr);
    // Its tier1 state is its own: nothing the host could bind to, or bind it to.
    EXPECT_EQ(dlsym(m_pLibrary, "g_pCVar"), nullptr);
    ASSERT_NE(Acquire(), nullptr);
}

TEST_F(ModuleLoadTest, RegistersTakesOverAndLeaves)
{
    ITier1TestModule* pModule = Acquire();
    ASSERT_NE(pModule, nullptr);
    ASSERT_TRUE(pModule->Connect(ModuleEngineFactory));
    EXPECT_EQ(AllNames(m_Cvar), std::vector<std::string>{"alias"});

    pModule->Register();
    EXPECT_TRUE(pModule->FoundUnderlyingAlias());
    ConVar* pLimit = m_Cvar.FindVar("mod_limit");
    ASSERT_NE(pLimit, nullptr);
    EXPECT_NE(m_Cvar.FindCommand("alias"), &m_EngineAlias);

    // The engine sets the module's variable: clamped by the module's bounds, seen by its callback.
    pLimit->SetValue("50");
    EXPECT_STREQ(pLimit->GetString(), "10");
    EXPECT_EQ(pModule->LimitChanges(), 1);
    EXPECT_STREQ(pModule->LastLimitOldValue(), "5");

    // The engine runs the name: the module's command decides, and passes on what it allows.
    RunLine(m_Cvar, "alias blocked \"echo hi\"");
    EXPECT_EQ(pModule->BlockedAliases(), 1);
    EXPECT_EQ(s_nEngineAliasRuns, 0);
    RunLine(m_Cvar, "alias greet \"echo hi\"");
    EXPECT_EQ(s_nEngineAliasRuns, 1);

    pModule->Unregister();
    EXPECT_EQ(AllNames(m_Cvar), std::vector<std::string>{"alias"});
    EXPECT_EQ(m_Cvar.FindCommand("alias"), &m_EngineAlias);
    pModule->Disconnect();
}

TEST_F(ModuleLoadTest, UnloadWithoutUnregisterLeavesNoDanglingLinks)
{
    ITier1TestModule* pModule = Acquire();
    ASSERT_NE(pModule, nullptr);
    ASSERT_TRUE(pModule->Connect(ModuleEngineFactory));
    pModule->Register();
    ASSERT_EQ(AllNames(m_Cvar).size(), 3u);

    ASSERT_EQ(dlclose(m_pLibrary), 0);
    m_pLibrary = nullptr;
    // The module really went (its destructors ran), and the list holds only the engine's command.
    EXPECT_EQ(dlopen(TIER1_TEST_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr);
    EXPECT_EQ(AllNames(m_Cvar), std::vector<std::string>{"alias"});
    RunLine(m_Cvar, "alias x y");
    EXPECT_EQ(s_nEngineAliasRuns, 1);
}
