#include "fuzz_entry.h"

#include "services/EventLog.h"
#include "services/ModuleInformation.h"
#include "services/PlayerQueries.h"
#include "services/PluginState.h"
#include "net/CaStore.h"
#include "net/TSUpdater.h"
#include "tier1/interface.h"

namespace
{
class TesmarFuzzEntry : public ITesmarFuzzEntry
{
public:
    // An updater wired as the plugin object wires its own, on the module information of this library
    // (read once: it holds the library's digest).
    bool RemoveOldModule() override
    {
        static ModuleInformation module;
        static const bool known = module.InitModuleInformation();
        if (!known)
            return false;
        PluginState state;
        PlayerQueries players;
        EventLog events(state);
        CaStore caStore;
        TSUpdater updater(state, players, module, events, caStore);
        return updater.RemoveOldTesmar();
    }
};

TesmarFuzzEntry g_fuzzEntry;
} // namespace

EXPOSE_SINGLE_INTERFACE_GLOBALVAR(TesmarFuzzEntry, ITesmarFuzzEntry, TESMAR_FUZZ_ENTRY_VERSION, g_fuzzEntry);
