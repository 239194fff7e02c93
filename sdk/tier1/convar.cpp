/*
 * Keeps every console variable and command this module constructs in a module-local list, and
 * hands them to the engine's cvar registry once ConVar_Register has installed an accessor. Objects
 * built after that register from their own constructors through RegisterIfLate. ConVar keeps text,
 * float and int views of one value in step. Each setter parses, clamps to the bounds, reformats
 * the text when parsing or clamping changed the number, and passes all three views to
 * InternalSetValue. InternalSetValue runs callbacks only when the text really changes.
 * Registration state lives in file-scope statics shared by ConVar_Register, ConVar_Unregister and
 * Init.
 */
#include "tier1/convar.h"

#include "icvar.h"
#include "tier0/platform.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

ICvar* g_pCVar = nullptr;

namespace
{
// A change callback that keeps setting its own variable to new values would recurse without end; past
// this depth the value is still stored but the callbacks are skipped.
const int MAX_CHANGE_CALLBACK_DEPTH = 16;

// Used when ConVar_Register gets no accessor; with g_pCVar null it reports failure, so Init prints
// a refusal.
class CDefaultAccessor : public IConCommandBaseAccessor
{
public:
    bool RegisterConCommandBase(ConCommandBase* pVar) override
    {
        return g_pCVar && g_pCVar->RegisterConCommand(pVar);
    }
};

// Every live object of this module, in construction order. Plain pointers: valid before any static
// constructor of the module runs.
ConCommandBase* s_pModuleHead = nullptr;
// The tail makes each append constant-time and keeps construction order; UnlinkFromModule moves it
// back when the last object goes.
ConCommandBase* s_pModuleTail = nullptr;

// State of the module's registration, set by ConVar_Register and cleared by ConVar_Unregister. The
// module is registered exactly while it has an accessor.
int s_nFlagsToAdd = 0;
IConCommandBaseAccessor* s_pAccessor = nullptr;
ICvar* s_pRegisteredWith = nullptr;
CVarDLLIdentifier_t s_nDLLIdentifier = CVAR_DLL_IDENTIFIER_INVALID;
CDefaultAccessor s_DefaultAccessor;

// Text to number as the console does: leading blanks skipped, trailing junk ignored, no number is 0.
// NaN becomes 0 (it would pass every bound); finite values beyond float range saturate to infinity.
float ParseFloat(const char* pValue, bool& bNormalised)
{
    // Parsing through double lets values such as "1e39" be caught above FLT_MAX instead of
    // overflowing the float; "" and "abc" give 0.
    double d = std::strtod(pValue, nullptr);
    bNormalised = std::isnan(d);
    if (bNormalised)
        return 0.0f;
    if (d > FLT_MAX)
        return HUGE_VALF;
    if (d < -FLT_MAX)
        return -HUGE_VALF;
    return static_cast<float>(d);
}

// Float to int truncating toward zero, saturating instead of overflowing.
int ToInt(float flValue)
{
    if (std::isnan(flValue))
        return 0;
    // 2147483648.0f is 2^31; INT_MAX is not representable as a float and rounds up to it, so >=
    // also catches it. -2^31 is exact and maps to INT_MIN.
    if (flValue >= 2147483648.0f)
        return 2147483647;
    if (flValue <= -2147483648.0f)
        return -2147483647 - 1;
    return static_cast<int>(flValue);
}

// Shortest text that reads back as the same float ("66", "0.1", "1e+10").
std::string FormatFloat(float flValue)
{
    char szBuffer[64];
    // Integral values under 1e9 print as plain integers (66.0f gives "66"), and the bound keeps
    // the int cast in range; 1e10f falls through to %g and gives "1e+10".
    if (std::isfinite(flValue) && flValue == std::trunc(flValue) && std::fabs(flValue) < 1e9f)
    {
        std::snprintf(szBuffer, sizeof(szBuffer), "%d", static_cast<int>(flValue));
        return szBuffer;
    }
    // Precision rises until the text reads back exactly: 0.1f stops at 6 with "0.1". Nine
    // significant digits always round-trip a float, so the loop ends with a faithful text.
    for (int precision = 6; precision <= 9; ++precision)
    {
        std::snprintf(szBuffer, sizeof(szBuffer), "%.*g", precision, static_cast<double>(flValue));
        if (std::strtof(szBuffer, nullptr) == flValue)
            break;
    }
    return szBuffer;
}
} // namespace

//-----------------------------------------------------------------------------
// ConCommandBase
//-----------------------------------------------------------------------------

ConCommandBase::ConCommandBase(const char* pName, const char* pHelpString, int flags)
    : m_pNext(nullptr), m_pModuleNext(nullptr), m_pRegistry(nullptr), m_bRegistered(false),
      m_nDLLIdentifier(CVAR_DLL_IDENTIFIER_INVALID), m_pszName(pName ? pName : ""),
      m_pszHelpString(pHelpString ? pHelpString : ""), m_nFlags(flags)
{
    if (s_pModuleTail)
        s_pModuleTail->m_pModuleNext = this;
    else
        s_pModuleHead = this;
    s_pModuleTail = this;
}

ConCommandBase::~ConCommandBase()
{
    // Leaving the registry here keeps its list free of dangling links even when a module is unloaded
    // without ConVar_Unregister.
    if (m_bRegistered && m_pRegistry)
        m_pRegistry->UnregisterConCommand(this);
    UnlinkFromModule();
}

void ConCommandBase::UnlinkFromModule()
{
    // The list is singly linked, so the predecessor is tracked; an object not found in it is left
    // alone.
    ConCommandBase* pPrev = nullptr;
    for (ConCommandBase* p = s_pModuleHead; p; pPrev = p, p = p->m_pModuleNext)
    {
        if (p != this)
            continue;
        if (pPrev)
            pPrev->m_pModuleNext = m_pModuleNext;
        else
            s_pModuleHead = m_pModuleNext;
        if (s_pModuleTail == this)
            s_pModuleTail = pPrev;
        m_pModuleNext = nullptr;
        return;
    }
}

void ConCommandBase::Init()
{
    // A second registration walk, or RegisterIfLate after Init, must not hand the same object to
    // the engine twice.
    if (m_bRegistered)
        return;
    if (!s_pAccessor)
    {
        Msg("ConVar_Register has not run; \"%s\" stays unregistered\n", m_pszName);
        return;
    }
    // Flags are added before the accessor call so the engine sees the final set, and the
    // identifier is stamped so ConVar_Unregister can recognise this session's objects.
    AddFlags(s_nFlagsToAdd);
    m_nDLLIdentifier = s_nDLLIdentifier;
    if (!s_pAccessor->RegisterConCommandBase(this))
        Msg("The engine refused to register \"%s\"\n", m_pszName);
}

void ConCommandBase::RegisterIfLate()
{
    if (s_pAccessor)
        Init();
}

void ConVar_Register(int flagsToAdd, IConCommandBaseAccessor* pAccessor)
{
    // A repeated call while registered is ignored; the first call's flags and accessor stay.
    if (s_pAccessor)
        return;
    if (!g_pCVar)
    {
        Msg("ConVar_Register: no engine cvar interface; call ConnectTier1Libraries first\n");
        return;
    }
    s_nFlagsToAdd = flagsToAdd;
    s_pAccessor = pAccessor ? pAccessor : &s_DefaultAccessor;
    s_pRegisteredWith = g_pCVar;
    // Each registration session gets a fresh identifier from the engine, so UnregisterConCommands
    // can drop exactly this module's objects.
    s_nDLLIdentifier = g_pCVar->AllocateDLLIdentifier();

    // Init() is virtual and may run a subclass's own code, which may construct further objects: those
    // join the tail and register from their constructors, so the walk finds them already registered.
    for (ConCommandBase* p = s_pModuleHead; p; p = p->m_pModuleNext)
    {
        if (!p->IsRegistered())
            p->Init();
    }
}

void ConVar_Unregister()
{
    if (!s_pAccessor)
        return;
    // Only objects stamped with this session's identifier are reset, so GetDLLIdentifier reports
    // no owner afterwards.
    s_pRegisteredWith->UnregisterConCommands(s_nDLLIdentifier);
    for (ConCommandBase* p = s_pModuleHead; p; p = p->m_pModuleNext)
    {
        if (p->m_nDLLIdentifier == s_nDLLIdentifier)
            p->m_nDLLIdentifier = CVAR_DLL_IDENTIFIER_INVALID;
    }
    s_nFlagsToAdd = 0;
    // With the accessor cleared, ConVar_Register can run again and RegisterIfLate does nothing for
    // objects built later.
    s_pAccessor = nullptr;
    s_pRegisteredWith = nullptr;
    s_nDLLIdentifier = CVAR_DLL_IDENTIFIER_INVALID;
}

//-----------------------------------------------------------------------------
// ConCommand
//-----------------------------------------------------------------------------

ConCommand::ConCommand(const char* pName, FnCommandCallback_t callback, const char* pHelpString, int flags)
    : ConCommandBase(pName, pHelpString, flags), m_fnCommandCallback(callback),
      m_fnCommandCallbackVoid(nullptr)
{
    RegisterIfLate();
}

ConCommand::ConCommand(const char* pName, FnCommandCallbackVoid_t callback, const char* pHelpString,
                       int flags)
    : ConCommandBase(pName, pHelpString, flags), m_fnCommandCallback(nullptr),
      m_fnCommandCallbackVoid(callback)
{
    RegisterIfLate();
}

ConCommand::ConCommand(const char* pName, const char* pHelpString, int flags)
    : ConCommandBase(pName, pHelpString, flags), m_fnCommandCallback(nullptr),
      m_fnCommandCallbackVoid(nullptr)
{
    RegisterIfLate();
}

void ConCommand::Dispatch(const CCommand& command)
{
    // Each constructor stores at most one callback, so at most one of these runs.
    if (m_fnCommandCallback)
        m_fnCommandCallback(command);
    else if (m_fnCommandCallbackVoid)
        m_fnCommandCallbackVoid();
}

//-----------------------------------------------------------------------------
// ConVar
//-----------------------------------------------------------------------------

ConVar::ConVar(const char* pName, const char* pDefaultValue, int flags)
    : ConVar(pName, pDefaultValue, flags, nullptr, false, 0.0f, false, 0.0f, nullptr)
{
}

ConVar::ConVar(const char* pName, const char* pDefaultValue, int flags, const char* pHelpString)
    : ConVar(pName, pDefaultValue, flags, pHelpString, false, 0.0f, false, 0.0f, nullptr)
{
}

ConVar::ConVar(const char* pName, const char* pDefaultValue, int flags, const char* pHelpString,
               FnChangeCallback_t callback)
    : ConVar(pName, pDefaultValue, flags, pHelpString, false, 0.0f, false, 0.0f, callback)
{
}

ConVar::ConVar(const char* pName, const char* pDefaultValue, int flags, const char* pHelpString, bool bMin,
               float fMin, bool bMax, float fMax)
    : ConVar(pName, pDefaultValue, flags, pHelpString, bMin, fMin, bMax, fMax, nullptr)
{
}

ConVar::ConVar(const char* pName, const char* pDefaultValue, int flags, const char* pHelpString, bool bMin,
               float fMin, bool bMax, float fMax, FnChangeCallback_t callback)
    : ConCommandBase(pName, pHelpString, flags), m_pszDefaultValue(pDefaultValue ? pDefaultValue : ""),
      m_bHasMin(bMin), m_fMinVal(fMin), m_bHasMax(bMax), m_fMaxVal(fMax), m_fnChangeCallback(callback),
      m_nCallbackDepth(0)
{
    // The initial value is not a change: no callback.
    bool bNormalised = false;
    m_fValue = ParseFloat(m_pszDefaultValue, bNormalised);
    // Examples: default "5" with max 3 becomes 3 and text "3"; "abc" without bounds gives 0 but
    // keeps the text "abc"; "nan" is normalised to text "0".
    m_String = (Clamp(m_fValue) || bNormalised) ? FormatFloat(m_fValue) : std::string(m_pszDefaultValue);
    m_nValue = ToInt(m_fValue);

    RegisterIfLate();
}

// Min 0, max 10: -3 becomes 0, 12 becomes 10, and 5 stays and returns false.
bool ConVar::Clamp(float& flValue) const
{
    if (m_bHasMin && flValue < m_fMinVal)
    {
        flValue = m_fMinVal;
        return true;
    }
    if (m_bHasMax && flValue > m_fMaxVal)
    {
        flValue = m_fMaxVal;
        return true;
    }
    return false;
}

void ConVar::SetValue(const char* pValue)
{
    if (!pValue)
        pValue = "";
    bool bNormalised = false;
    float flValue = ParseFloat(pValue, bNormalised);
    bool bClamped = Clamp(flValue);
    // Unmoved text is kept as typed, so "1.50" stays "1.50" with float 1.5; a clamped or NaN value
    // is reformatted so the text matches the number.
    InternalSetValue((bClamped || bNormalised) ? FormatFloat(flValue) : std::string(pValue), flValue,
                     ToInt(flValue));
}

void ConVar::SetValue(float flValue)
{
    // NaN would pass every bound, so it becomes 0 as in ParseFloat; the text is always
    // reformatted, so 2.5f stores "2.5".
    if (std::isnan(flValue))
        flValue = 0.0f;
    Clamp(flValue);
    InternalSetValue(FormatFloat(flValue), flValue, ToInt(flValue));
}

void ConVar::SetValue(int nValue)
{
    float flValue = static_cast<float>(nValue);
    // 16777217 becomes 16777216 as a float; the unclamped path keeps the exact int and its "%d"
    // text, while a clamped value takes its int from the float.
    if (Clamp(flValue))
    {
        InternalSetValue(FormatFloat(flValue), flValue, ToInt(flValue));
        return;
    }
    char szBuffer[16];
    std::snprintf(szBuffer, sizeof(szBuffer), "%d", nValue);
    InternalSetValue(szBuffer, flValue, nValue);
}

void ConVar::Revert()
{
    SetValue(m_pszDefaultValue);
}

void ConVar::InternalSetValue(const std::string& text, float flValue, int nValue)
{
    // The comparison is on text: setting "1.0" over "1" counts as a change even though the float
    // is equal, while the same text runs no callbacks.
    if (text == m_String)
        return;

    // The callbacks get copies: a callback that sets the variable again replaces m_String under them.
    const std::string oldString = m_String;
    const float flOldValue = m_fValue;
    m_String = text;
    m_fValue = flValue;
    m_nValue = nValue;

    // Past the depth limit the new value is still stored, but neither the variable's callback nor
    // the global ones run.
    if (m_nCallbackDepth >= MAX_CHANGE_CALLBACK_DEPTH)
    {
        Msg("\"%s\" changed again inside %d nested change callbacks; callbacks skipped for \"%s\"\n",
            GetName(), MAX_CHANGE_CALLBACK_DEPTH, m_String.c_str());
        return;
    }
    ++m_nCallbackDepth;
    FnChangeCallback_t callback = m_fnChangeCallback;
    if (callback)
        callback(this, oldString.c_str(), flOldValue);
    if (g_pCVar)
        g_pCVar->CallGlobalChangeCallbacks(this, oldString.c_str(), flOldValue);
    --m_nCallbackDepth;
}

void ConVar::InstallChangeCallback(FnChangeCallback_t callback)
{
    m_fnChangeCallback = callback;
    if (callback)
    {
        // A copy of the current text is passed as the old value, so a callback that sets the
        // variable cannot leave it holding a dangling pointer.
        const std::string current = m_String;
        callback(this, current.c_str(), m_fValue);
    }
}

bool ConVar::GetMin(float& flMinValue) const
{
    flMinValue = m_fMinVal;
    return m_bHasMin;
}

bool ConVar::GetMax(float& flMaxValue) const
{
    flMaxValue = m_fMaxVal;
    return m_bHasMax;
}

void ConVar::SetMin(float flMinValue)
{
    m_bHasMin = true;
    m_fMinVal = flMinValue;
}

void ConVar::SetMax(float flMaxValue)
{
    m_bHasMax = true;
    m_fMaxVal = flMaxValue;
}

void ConVar::RemoveMin()
{
    // m_fMinVal is kept, so GetMin still writes the old bound while returning false.
    m_bHasMin = false;
}

void ConVar::RemoveMax()
{
    m_bHasMax = false;
}
