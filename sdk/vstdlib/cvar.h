#pragma once
// The engine's console registry: one linked list through the objects' own links, newest first, so a
// later registration of a name shadows an earlier one until it leaves.
#include "icvar.h"

#include <vector>

class CCvar final : public ICvar
{
public:
    CCvar();
    // Detaches every object still registered, so their own destructors do not call back into a registry
    // that is gone.
    ~CCvar();

    CVarDLLIdentifier_t AllocateDLLIdentifier() override;

    bool RegisterConCommand(ConCommandBase* pCommandBase) override;
    void UnregisterConCommand(ConCommandBase* pCommandBase) override;
    void UnregisterConCommands(CVarDLLIdentifier_t id) override;

    ConCommandBase* FindCommandBase(const char* pName) override;
    const ConCommandBase* FindCommandBase(const char* pName) const override;
    ConVar* FindVar(const char* pName) override;
    const ConVar* FindVar(const char* pName) const override;
    ConCommand* FindCommand(const char* pName) override;
    const ConCommand* FindCommand(const char* pName) const override;

    ConCommandBase* GetCommands() override { return m_pHead; }
    const ConCommandBase* GetCommands() const override { return m_pHead; }

    void InstallGlobalChangeCallback(FnChangeCallback_t callback) override;
    void RemoveGlobalChangeCallback(FnChangeCallback_t callback) override;
    void CallGlobalChangeCallbacks(ConVar* pVar, const char* pOldString, float flOldValue) override;

private:
    CCvar(const CCvar&) = delete;
    CCvar& operator=(const CCvar&) = delete;

    static void Detach(ConCommandBase* pCommandBase);

    ConCommandBase* m_pHead;
    CVarDLLIdentifier_t m_nNextDLLIdentifier;
    std::vector<FnChangeCallback_t> m_GlobalChangeCallbacks;
};
