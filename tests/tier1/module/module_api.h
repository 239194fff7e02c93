#pragma once
// What the registry tests ask of the separately built test module.
#include "tier1/interface.h"

#define TIER1_TEST_MODULE_VERSION "Tier1TestModule001"

class ITier1TestModule
{
public:
    // ConnectTier1Libraries with the one factory; true when the module found the registry.
    virtual bool Connect(CreateInterfaceFn factory) = 0;
    virtual void Register() = 0;
    virtual void Unregister() = 0;
    virtual void Disconnect() = 0;

    // Whether the module's "alias" found the engine's "alias" while registering (before itself).
    virtual bool FoundUnderlyingAlias() const = 0;
    // Invocations of "alias" the module refused.
    virtual int BlockedAliases() const = 0;
    // Runs of the module's "mod_limit" change callback, and the old text of the last one.
    virtual int LimitChanges() const = 0;
    virtual const char* LastLimitOldValue() const = 0;

protected:
    ~ITier1TestModule() = default;
};
