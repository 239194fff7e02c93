#pragma once
// The process command line as the engine parsed it ("-insecure", "+map de_dust2", ...).
#include "tier0/platform.h"

class ICommandLine
{
public:
    // Replace the whole command line (host side).
    virtual void CreateCmdLine(const char* commandLine) = 0;
    virtual const char* GetCmdLine() const = 0;
    // Index of the first argument equal to psz (case-insensitive), or 0 if absent.
    virtual int FindParm(const char* psz) const = 0;
    virtual int ParmCount() const = 0;
    virtual const char* GetParm(int index) const = 0;

protected:
    ~ICommandLine() = default;
};

TIER0_API ICommandLine* CommandLine();
