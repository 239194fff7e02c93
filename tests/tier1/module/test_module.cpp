// A module in the plugin's position: static console objects registered only by ConVar_Register, one of
// them taking over an engine command by name.
#include "module/module_api.h"

#include "icvar.h"
#include "tier1/convar.h"
#include "tier1/tier1.h"

#include <string>
#include <strings.h>

namespace
{
// Shared between OnLimitChange and the module's accessors.
int s_nLimitChanges = 0;
std::string s_LastLimitOld;

// Counts runs and keeps the old text; the old float is not used.
void OnLimitChange(IConVar* var, const char* pOldValue, float flOldValue)
{
    ++s_nLimitChanges;
    s_LastLimitOld = pOldValue;
}

// Bounded 0 to 10 with default 5; like the guard below, it exists only once ConVar_Register
// registers it.
ConVar mod_limit("mod_limit", "5", 0, "A bounded module variable", true, 0.0f, true, 10.0f, OnLimitChange);

// Sits in front of the engine's "alias": refuses the alias name "blocked", passes everything else on.
class CAliasGuard : public ConCommand
{
public:
    CAliasGuard()
        : ConCommand("alias", "Alias guarded by the test module", 0), m_pUnderlying(nullptr), m_nBlocked(0)
    {
    }

    // Looks for another command named "alias", case-insensitively, before ConCommand::Init,
    // keeping the first found; stays null when g_pCVar is null or none is registered.
    void Init() override
    {
        for (ConCommandBase* p = g_pCVar ? g_pCVar->GetCommands() : nullptr; p; p = p->GetNext())
        {
            if (p != this && p->IsCommand() && strcasecmp(p->GetName(), "alias") == 0)
            {
                m_pUnderlying = static_cast<ConCommand*>(p);
                break;
            }
        }
        ConCommand::Init();
    }

    // "alias blocked" is counted and dropped; anything else goes to the command found in Init, and
    // is dropped when none was found.
    void Dispatch(const CCommand& command) override
    {
        if (command.ArgC() >= 2 && strcasecmp(command.Arg(1), "blocked") == 0)
        {
            ++m_nBlocked;
            return;
        }
        if (m_pUnderlying)
            m_pUnderlying->Dispatch(command);
    }

    ConCommand* m_pUnderlying;
    int m_nBlocked;
};

CAliasGuard s_AliasGuard;

class CTier1TestModule : public ITier1TestModule
{
public:
    // Hands ConnectTier1Libraries the single factory as a one-element array.
    bool Connect(CreateInterfaceFn factory) override { return ConnectTier1Libraries(&factory, 1); }
    void Register() override { ConVar_Register(0); }
    void Unregister() override { ConVar_Unregister(); }
    void Disconnect() override { DisconnectTier1Libraries(); }
    bool FoundUnderlyingAlias() const override { return s_AliasGuard.m_pUnderlying != nullptr; }
    int BlockedAliases() const override { return s_AliasGuard.m_nBlocked; }
    int LimitChanges() const override { return s_nLimitChanges; }
    const char* LastLimitOldValue() const override { return s_LastLimitOld.c_str(); }
};

CTier1TestModule s_Module;
} // namespace

// Makes s_Module available through the module's factory under TIER1_TEST_MODULE_VERSION.
EXPOSE_SINGLE_INTERFACE_GLOBALVAR(CTier1TestModule, ITier1TestModule, TIER1_TEST_MODULE_VERSION, s_Module);
