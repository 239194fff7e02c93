/*
 * Keeps a singly linked list of InterfaceReg entries; each static instance pushes itself at the
 * head during static initialisation. Version strings are resolved against this list by exact name;
 * CreateInterface and Sys_GetFactoryThis both reach the same lookup.
 */
#include "tier1/interface.h"

#include <cstring>

InterfaceReg* InterfaceReg::s_pInterfaceRegs = nullptr;

InterfaceReg::InterfaceReg(InstantiateInterfaceFn fnCreate, const char* pName)
    : m_CreateFn(fnCreate), m_pName(pName), m_pNext(s_pInterfaceRegs)
{
    // Pushing at the head means a later-constructed entry with a duplicate name is found first.
    s_pInterfaceRegs = this;
}

void* CreateInterfaceInternal(const char* pName, int* pReturnCode)
{
    if (pName)
    {
        for (InterfaceReg* pReg = InterfaceReg::s_pInterfaceRegs; pReg; pReg = pReg->m_pNext)
        {
            if (std::strcmp(pReg->m_pName, pName) == 0)
            {
                // An entry without a create function counts as a failure.
                void* pObject = pReg->m_CreateFn ? pReg->m_CreateFn() : nullptr;
                if (pReturnCode)
                    *pReturnCode = pObject ? IFACE_OK : IFACE_FAILED;
                return pObject;
            }
        }
    }
    if (pReturnCode)
        *pReturnCode = IFACE_FAILED;
    return nullptr;
}

CreateInterfaceFn Sys_GetFactoryThis()
{
    return CreateInterfaceInternal;
}

extern "C" void* CreateInterface(const char* pName, int* pReturnCode)
{
    return CreateInterfaceInternal(pName, pReturnCode);
}
