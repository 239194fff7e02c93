#include "fuzz_entry.h"

#include "core/Tesmar.h"
#include "tier1/interface.h"

namespace
{
class TesmarFuzzEntry : public ITesmarFuzzEntry
{
public:
    bool RemoveOldModule() override { return g_tesmar.getUpdater()->RemoveOldTesmar(); }
};

TesmarFuzzEntry g_fuzzEntry;
} // namespace

EXPOSE_SINGLE_INTERFACE_GLOBALVAR(TesmarFuzzEntry, ITesmarFuzzEntry, TESMAR_FUZZ_ENTRY_VERSION, g_fuzzEntry);
