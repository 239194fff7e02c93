#pragma once
// A door into the plugin's internals for the fuzz targets that cannot reach a parser through the engine's
// callbacks. Built only into a module of its own (tesmar_fuzz_i486.so, the plugin's objects and this),
// never into the plugin that installs; found like every interface, through the module's CreateInterface.
#define TESMAR_FUZZ_ENTRY_VERSION "TesmarFuzzEntry001"

class ITesmarFuzzEntry
{
public:
    // What the plugin does at its next start after an update: reads the old-module record in its own
    // directory and removes the module it names. True when a module was removed.
    virtual bool RemoveOldModule() = 0;

protected:
    ~ITesmarFuzzEntry() = default;
};
