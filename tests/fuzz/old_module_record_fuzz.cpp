// The old-module record (addons/tesmarold.txt) that the plugin reads at its next start and acts on by
// deleting the file it names. Whoever can write that file (a half-finished update, a game host's panel)
// controls the name, so the record may only ever remove a plugin module in addons/ that is not the one
// running. Driven through the real plugin in the simulated server, whose file system reads the record.
// Input: the record's bytes.
#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "fuzz_check.h"
#include "plugin_entry/fuzz_entry.h"
#include "sim_host.h"

namespace
{
namespace fs = std::filesystem;

ITesmarFuzzEntry* g_entry = nullptr;
std::string g_gameDir;
std::string g_running; // file name of the running module

// Files the record could name: old modules in addons/, and files elsewhere that it must never reach.
const char* const ADDON_DECOYS[] = {"tesmar_i486.so", "tesmar46_i486.so", "tesmar45rc1_i486.so"};
const char* const OUTSIDE_DECOYS[] = {"tesmar_i486.so", "cfg/tesmar_i486.so", "cfg/server.cfg"};

// Created when missing, never truncated: a truncated and rewritten file is written back to the disk at its
// close, which would make each input wait for the disk.
void Touch(const std::string& path)
{
    if (!fs::exists(path))
        std::ofstream(path, std::ios::binary) << "x";
}

// The name the record's first line gives, by the rule: the first line as the engine's ReadLine gives it
// (its line end kept, at most 1023 bytes, ending at a NUL), and a module file name, "tesmar<tag>_i486.so"
// with a tag of none or 1 to 9 lower-case letters and digits.
std::string NamedModule(const std::string& record)
{
    std::string line = record.substr(0, std::min(record.find('\n'), record.size() - 1) + 1).substr(0, 1023);
    line = line.substr(0, line.find('\0'));
    const std::string prefix = "tesmar";
    const std::string suffix = "_i486.so";
    if (line.size() < prefix.size() + suffix.size() || line.compare(0, prefix.size(), prefix) != 0 ||
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::string();
    const std::string tag = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
    bool plain = tag.size() <= 9;
    for (char c : tag)
        plain = plain && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
    return plain && line != g_running ? line : std::string();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::HostOptions options;
    options.plugin = TESMAR_FUZZ_ENTRY_MODULE;
    sim::TestServer& s = fuzz::StartServer(options, argc, argv);
    g_gameDir = s.GameDir();
    const std::string loaded = s.Engine().AddonPath(options.plugin);
    g_running = fs::path(loaded).filename();
    void* module = dlopen(loaded.c_str(), RTLD_NOW | RTLD_NOLOAD);
    auto factory = module ? reinterpret_cast<CreateInterfaceFn>(dlsym(module, "CreateInterface")) : nullptr;
    g_entry = factory ? static_cast<ITesmarFuzzEntry*>(factory(TESMAR_FUZZ_ENTRY_VERSION, nullptr)) : nullptr;
    FUZZ_CHECK(g_entry, "the fuzz module exposes its entry");
    fs::create_directories(g_gameDir + "/cfg");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string record(reinterpret_cast<const char*>(data), size);
    const std::string addons = g_gameDir + "/addons/";
    for (const char* name : ADDON_DECOYS)
        Touch(addons + name);
    for (const char* name : OUTSIDE_DECOYS)
        Touch(g_gameDir + "/" + name);
    std::ofstream(addons + "tesmarold.txt", std::ios::binary) << record;

    const bool removed = g_entry->RemoveOldModule();

    FUZZ_CHECK(!fs::exists(addons + "tesmarold.txt"), "the record is gone after the start that read it");
    FUZZ_CHECK(fs::exists(addons + g_running), "the running module is never removed");
    for (const char* name : OUTSIDE_DECOYS)
        FUZZ_CHECK(fs::exists(g_gameDir + "/" + name), "nothing outside addons/ is removed");
    const std::string named = NamedModule(record);
    for (const char* name : ADDON_DECOYS)
        FUZZ_CHECK(fs::exists(addons + name) == (named != name),
                   "exactly the module the record names is removed");
    FUZZ_CHECK(removed == (!named.empty() && (named == ADDON_DECOYS[0] || named == ADDON_DECOYS[1] ||
                                              named == ADDON_DECOYS[2])),
               "a removal is reported when a module was removed");
    if (!named.empty())
        fs::remove(addons + named);
    return 0;
}
