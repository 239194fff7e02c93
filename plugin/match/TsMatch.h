#pragma once
// Admin match commands (team kicks, SourceTV Steam ID list, pause rule). None is installed yet.
class TsMatch
{
public:
    bool Init() { return true; }
    void ConfigureHooks() {}
};
