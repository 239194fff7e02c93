/*
 * Implements the console registry as an intrusive singly linked list. Each ConCommandBase carries
 * its own next link, its owning registry and a registered flag; registration sets all three and
 * Detach clears them. New objects go to the head and lookups walk from the head with a
 * case-insensitive name match, so the newest object of a name is found first. Removal walks a
 * pointer to the link that holds the object, so removing the head needs no special case. The
 * registry only unlinks objects and never deletes them. Global change callbacks live in a vector
 * without duplicates and are run over a copy.
 */
#include "vstdlib/cvar.h"

#include <algorithm>
#include <strings.h>

CCvar::CCvar() : m_pHead(nullptr), m_nNextDLLIdentifier(0) {}

CCvar::~CCvar()
{
    while (m_pHead)
    {
        // The next link is saved first because Detach nulls it on the object being dropped.
        ConCommandBase* pNext = m_pHead->m_pNext;
        Detach(m_pHead);
        m_pHead = pNext;
    }
}

void CCvar::Detach(ConCommandBase* pCommandBase)
{
    pCommandBase->m_pNext = nullptr;
    pCommandBase->m_pRegistry = nullptr;
    pCommandBase->m_bRegistered = false;
}

CVarDLLIdentifier_t CCvar::AllocateDLLIdentifier()
{
    // Post-increment, so the first identifier handed out is 0, then 1, and so on for each caller.
    return m_nNextDLLIdentifier++;
}

bool CCvar::RegisterConCommand(ConCommandBase* pCommandBase)
{
    // The registered flag travels with the object, so this also refuses an object held by another
    // registry: one link field cannot be in two lists.
    if (!pCommandBase || pCommandBase->IsRegistered())
        return false;
    const char* pName = pCommandBase->GetName();
    // A null or empty name is refused, and the object stays unregistered.
    if (!pName || !*pName)
        return false;

    // Linked at the head, so GetCommands sees it first and it shadows any older object of the same
    // name.
    pCommandBase->m_pNext = m_pHead;
    pCommandBase->m_pRegistry = this;
    pCommandBase->m_bRegistered = true;
    m_pHead = pCommandBase;
    return true;
}

void CCvar::UnregisterConCommand(ConCommandBase* pCommandBase)
{
    // ppLink starts at m_pHead, so unlinking the first object rewrites the head itself.
    ConCommandBase** ppLink = &m_pHead;
    while (*ppLink && *ppLink != pCommandBase)
        ppLink = &(*ppLink)->m_pNext;
    // An object not in this list, including one held by another registry, is left untouched.
    if (!*ppLink)
        return;
    *ppLink = pCommandBase->m_pNext;
    Detach(pCommandBase);
}

void CCvar::UnregisterConCommands(CVarDLLIdentifier_t id)
{
    // Objects that no module registration claimed share the invalid identifier; they are the engine's
    // own and are never removed wholesale.
    if (id == CVAR_DLL_IDENTIFIER_INVALID)
        return;
    // ppLink advances only when the current object stays; after an unlink, *ppLink already holds
    // the next object and is tested next.
    ConCommandBase** ppLink = &m_pHead;
    while (*ppLink)
    {
        ConCommandBase* pCurrent = *ppLink;
        if (pCurrent->GetDLLIdentifier() == id)
        {
            *ppLink = pCurrent->m_pNext;
            Detach(pCurrent);
        }
        else
        {
            ppLink = &pCurrent->m_pNext;
        }
    }
}

const ConCommandBase* CCvar::FindCommandBase(const char* pName) const
{
    if (!pName)
        return nullptr;
    for (const ConCommandBase* p = m_pHead; p; p = p->GetNext())
    {
        // The first match is the newest registration of that name.
        if (strcasecmp(p->GetName(), pName) == 0)
            return p;
    }
    return nullptr;
}

ConCommandBase* CCvar::FindCommandBase(const char* pName)
{
    // Reuses the const lookup and casts the constness away, which is sound because the registry
    // holds non-const objects.
    return const_cast<ConCommandBase*>(static_cast<const CCvar*>(this)->FindCommandBase(pName));
}

const ConVar* CCvar::FindVar(const char* pName) const
{
    const ConCommandBase* p = FindCommandBase(pName);
    // Only the newest object of the name is considered, so a command registered later hides an
    // older variable of the same name, and the result is null.
    return (p && !p->IsCommand()) ? static_cast<const ConVar*>(p) : nullptr;
}

ConVar* CCvar::FindVar(const char* pName)
{
    return const_cast<ConVar*>(static_cast<const CCvar*>(this)->FindVar(pName));
}

const ConCommand* CCvar::FindCommand(const char* pName) const
{
    const ConCommandBase* p = FindCommandBase(pName);
    return (p && p->IsCommand()) ? static_cast<const ConCommand*>(p) : nullptr;
}

ConCommand* CCvar::FindCommand(const char* pName)
{
    return const_cast<ConCommand*>(static_cast<const CCvar*>(this)->FindCommand(pName));
}

void CCvar::InstallGlobalChangeCallback(FnChangeCallback_t callback)
{
    // Null callbacks and ones already installed are ignored, so each callback runs at most once
    // per change.
    if (callback && std::find(m_GlobalChangeCallbacks.begin(), m_GlobalChangeCallbacks.end(), callback) ==
                        m_GlobalChangeCallbacks.end())
        m_GlobalChangeCallbacks.push_back(callback);
}

void CCvar::RemoveGlobalChangeCallback(FnChangeCallback_t callback)
{
    // Erase-remove drops every equal entry; removing one never installed does nothing.
    m_GlobalChangeCallbacks.erase(
        std::remove(m_GlobalChangeCallbacks.begin(), m_GlobalChangeCallbacks.end(), callback),
        m_GlobalChangeCallbacks.end());
}

void CCvar::CallGlobalChangeCallbacks(ConVar* pVar, const char* pOldString, float flOldValue)
{
    // A callback may install or remove callbacks (or set another variable and come back here): run the
    // set as it was when the change happened.
    const std::vector<FnChangeCallback_t> callbacks = m_GlobalChangeCallbacks;
    for (FnChangeCallback_t callback : callbacks)
        callback(pVar, pOldString, flOldValue);
}
