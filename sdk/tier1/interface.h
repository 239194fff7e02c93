#pragma once
// Interface factories: every module answers "give me the object behind this version string" through one
// exported C function, so modules built apart (the engine, the plugin) find each other's objects without
// sharing any symbol but that one.

// Asks a module for the object registered under a version string. Returns null for an unknown name and
// then stores IFACE_FAILED in *pReturnCode (when given); IFACE_OK on success.
typedef void* (*CreateInterfaceFn)(const char* pName, int* pReturnCode);

// Hands out the object behind one registration.
typedef void* (*InstantiateInterfaceFn)();

enum
{
    IFACE_OK = 0,
    IFACE_FAILED = 1,
};

// One entry of the module-local registry. Static instances link themselves in during static
// initialisation; the list head is a plain pointer, so it is valid before any constructor runs.
class InterfaceReg
{
public:
    // Adds the entry to this module's registry; pName must outlive the module (a string literal).
    InterfaceReg(InstantiateInterfaceFn fnCreate, const char* pName);

    InstantiateInterfaceFn m_CreateFn;
    const char* m_pName;
    InterfaceReg* m_pNext;

    static InterfaceReg* s_pInterfaceRegs;
};

// Exposes one global object of className, named globalVarName, as interfaceName under versionName.
#define EXPOSE_SINGLE_INTERFACE_GLOBALVAR(className, interfaceName, versionName, globalVarName)              \
    static void* CreateInterfaceFor_##globalVarName()                                                        \
    {                                                                                                        \
        return static_cast<interfaceName*>(&globalVarName);                                                  \
    }                                                                                                        \
    static InterfaceReg s_InterfaceReg_##globalVarName(CreateInterfaceFor_##globalVarName, versionName)

// This module's registry lookup, with the factory signature. Internal callers use this rather than the
// exported symbol, which a host that exports its own CreateInterface could otherwise interpose.
void* CreateInterfaceInternal(const char* pName, int* pReturnCode);

// The factory of the calling module (the same lookup as above).
CreateInterfaceFn Sys_GetFactoryThis();

// The one symbol a module exports: the engine finds it with dlsym. Case-sensitive version match.
extern "C" __attribute__((visibility("default"))) void* CreateInterface(const char* pName, int* pReturnCode);
