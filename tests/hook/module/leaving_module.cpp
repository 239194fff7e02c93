// A module of its own whose class has its vtable here, so a test can hook an object of it and then unload
// the module while the hook is on.
#include "targets.h"

#include <new>

namespace
{

class ModuleCalc : public hooktest::ICalc
{
public:
    int Add(int a, int b) override { return 100 + a + b; }
    void Dispatch(const hooktest::Command&) override {}
    std::string Name(int) override { return "module"; }
    hooktest::Vec3 Eye(float height) override { return hooktest::Vec3{0.0f, 0.0f, height}; }
    bool Listen(int, int, bool listen) override { return listen; }
    std::size_t Length(hooktest::Command command) override { return command.text.size(); }
};

} // namespace

// Builds the object in storage of the caller's, which outlives the module.
extern "C" __attribute__((visibility("default"))) hooktest::ICalc* ConstructModuleCalc(void* storage)
{
    static_assert(sizeof(ModuleCalc) <= 256, "the caller's storage is 256 bytes");
    return new (storage) ModuleCalc();
}

// Another module's hook, as a simple patcher writes it: its function in the entry, the entry's previous
// value kept as the function it calls on to.
namespace
{
using AddFn = int (*)(hooktest::ICalc*, int, int);
AddFn g_layerOriginal = nullptr;
int g_layerCalls = 0;

int LayerAdd(hooktest::ICalc* self, int a, int b)
{
    ++g_layerCalls;
    return g_layerOriginal(self, a, b);
}
} // namespace

// Puts the layer into `entry`, which the caller made writable.
extern "C" __attribute__((visibility("default"))) void InstallModuleLayer(void** entry)
{
    g_layerOriginal = reinterpret_cast<AddFn>(*entry);
    *entry = reinterpret_cast<void*>(&LayerAdd);
}

extern "C" __attribute__((visibility("default"))) int ModuleLayerCalls()
{
    return g_layerCalls;
}
