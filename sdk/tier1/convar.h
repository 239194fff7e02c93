#pragma once
// The console system every module links its own copy of: variables, commands and the command line
// tokeniser. Objects are created by one module and read, set and called by another (the engine reads the
// plugin's variables, the plugin reads and hooks the engine's), so the layout of these classes is part of
// the contract between modules built from these headers.
#include <string>

class ConCommandBase;
class ConCommand;
class ConVar;
class CCommand;
class CCvar;
class ICvar;

typedef int CVarDLLIdentifier_t;
// Identifier of an object that no module registration has claimed.
#define CVAR_DLL_IDENTIFIER_INVALID (-1)

// Flags of console variables and commands. 0x2140 (NOTIFY | REPLICATED | SPONLY) is the set of bits
// that makes a variable visible to clients; the values of those four and of CHEAT are relied on.
#define FCVAR_NONE 0
#define FCVAR_GAMEDLL 0x4            // defined by the game server module
#define FCVAR_PROTECTED 0x20         // value is a secret: never sent to clients
#define FCVAR_SPONLY 0x40            // only settable in a single-player game
#define FCVAR_PRINTABLEONLY 0x80     // value must stay printable text
#define FCVAR_NOTIFY 0x100           // changes are announced to players and shown in the server rules
#define FCVAR_USERINFO 0x200         // client variable sent to the server
#define FCVAR_ARCHIVE 0x400          // saved to the configuration file
#define FCVAR_UNLOGGED 0x800         // changes are not written to the server log
#define FCVAR_NEVER_AS_STRING 0x1000 // never read as text
#define FCVAR_REPLICATED 0x2000      // the server's value is copied to clients
#define FCVAR_CHEAT 0x4000           // only changeable while sv_cheats is on

// Registers one object with the engine; ConVar_Register may be given one to route registration.
class IConCommandBaseAccessor
{
public:
    // True when the object is now known to the engine.
    virtual bool RegisterConCommandBase(ConCommandBase* pVar) = 0;

protected:
    ~IConCommandBaseAccessor() = default;
};

// Hands every object of this module to the engine (each one's Init()); flagsToAdd is added to each
// object's flags. Needs ConnectTier1Libraries first. Runs once until ConVar_Unregister.
void ConVar_Register(int flagsToAdd = 0, IConCommandBaseAccessor* pAccessor = nullptr);
// Takes every object this module registered out of the engine's list.
void ConVar_Unregister();

// The face of a variable that change callbacks receive.
class IConVar
{
public:
    virtual void SetValue(const char* pValue) = 0;
    virtual void SetValue(float flValue) = 0;
    virtual void SetValue(int nValue) = 0;
    virtual const char* GetName() const = 0;
    virtual bool IsFlagSet(int flag) const = 0;

protected:
    ~IConVar() = default;
};

// Runs after a real change of a variable, with the text and float it had before.
typedef void (*FnChangeCallback_t)(IConVar* var, const char* pOldValue, float flOldValue);

// A command line split into arguments the way the engine's console does: blanks separate arguments, a
// double-quoted argument keeps its blanks (the quotes are not part of it), nothing else breaks a word.
class CCommand
{
public:
    enum
    {
        COMMAND_MAX_ARGC = 64,
        COMMAND_MAX_LENGTH = 512,
    };

    CCommand();
    // Arguments given ready-split; the command string is rebuilt from them (quoted where needed).
    CCommand(int nArgC, const char* const* ppArgV);
    CCommand(const CCommand& other);
    CCommand& operator=(const CCommand& other);

    // Splits a line. A trailing line end is dropped. False when the line was cut to fit
    // COMMAND_MAX_LENGTH - 1 bytes or COMMAND_MAX_ARGC arguments, or is null; what fitted is kept.
    bool Tokenize(const char* pCommand);
    // Takes ready-split arguments; false when they were cut to fit, as for Tokenize.
    bool SetArgs(int nArgC, const char* const* ppArgV);
    // Back to no arguments.
    void Reset();

    // Number of arguments, the command name included.
    int ArgC() const { return m_nArgC; }
    // The arguments, ArgC() of them.
    const char* const* ArgV() const { return m_nArgC ? m_ppArgV : nullptr; }
    // Everything after the command name and the blanks that follow it, exactly as typed.
    const char* ArgS() const { return m_nArgC ? m_szLine + m_nArgSOffset : ""; }
    // The whole line (without its line end).
    const char* GetCommandString() const { return m_nArgC ? m_szLine : ""; }
    // Argument i; "" when out of range.
    const char* Arg(int i) const { return (i >= 0 && i < m_nArgC) ? m_ppArgV[i] : ""; }
    const char* operator[](int i) const { return Arg(i); }

private:
    void Rebase(const CCommand& other);

    int m_nArgC;
    int m_nArgSOffset;
    char m_szLine[COMMAND_MAX_LENGTH];
    char m_szArgV[COMMAND_MAX_LENGTH];
    const char* m_ppArgV[COMMAND_MAX_ARGC];
};

// What variables and commands share: name, help, flags, and the engine's list link.
// Objects of a module collect in a module-local list at construction; ConVar_Register hands them to the
// engine by calling each one's Init(). An object made after that registers from its constructor.
class ConCommandBase
{
public:
    virtual ~ConCommandBase();

    virtual bool IsCommand() const { return false; }

    virtual const char* GetName() const { return m_pszName; }
    virtual const char* GetHelpText() const { return m_pszHelpString; }

    virtual bool IsFlagSet(int flag) const { return (m_nFlags & flag) != 0; }
    int GetFlags() const { return m_nFlags; }
    void AddFlags(int flags) { m_nFlags |= flags; }
    void RemoveFlags(int flags) { m_nFlags &= ~flags; }
    // Writes all flags at once (read, change, write back).
    void SetFlags(int flags) { m_nFlags = flags; }

    // True while the object is in an engine list.
    bool IsRegistered() const { return m_bRegistered; }
    // Next object of the engine's list; null at its end or while not registered.
    ConCommandBase* GetNext() const { return m_pNext; }
    // The module registration that owns the object, or CVAR_DLL_IDENTIFIER_INVALID.
    CVarDLLIdentifier_t GetDLLIdentifier() const { return m_nDLLIdentifier; }

    // The registration step: adds ConVar_Register's flags and hands the object to the engine through the
    // module's accessor. A subclass may run code first and then call this.
    virtual void Init();

protected:
    // Only variables and commands exist; the registry tells them apart by IsCommand().
    ConCommandBase(const char* pName, const char* pHelpString = nullptr, int flags = 0);

    // Registers at once if ConVar_Register already ran; the most derived constructor calls this last so
    // that the engine never sees a half-built object.
    void RegisterIfLate();

private:
    friend class CCvar;
    friend void ConVar_Register(int, IConCommandBaseAccessor*);
    friend void ConVar_Unregister();

    ConCommandBase(const ConCommandBase&) = delete;
    ConCommandBase& operator=(const ConCommandBase&) = delete;

    void UnlinkFromModule();

    ConCommandBase* m_pNext;       // engine list, written only by the registry
    ConCommandBase* m_pModuleNext; // this module's list of live objects
    ICvar* m_pRegistry;            // the registry holding the object, so destruction can leave it
    bool m_bRegistered;
    CVarDLLIdentifier_t m_nDLLIdentifier;
    const char* m_pszName;
    const char* m_pszHelpString;
    int m_nFlags;
};

typedef void (*FnCommandCallback_t)(const CCommand& command);
typedef void (*FnCommandCallbackVoid_t)();

// A console command: the engine calls Dispatch with the tokenised line.
class ConCommand : public ConCommandBase
{
public:
    ConCommand(const char* pName, FnCommandCallback_t callback, const char* pHelpString = nullptr,
               int flags = 0);
    ConCommand(const char* pName, FnCommandCallbackVoid_t callback, const char* pHelpString = nullptr,
               int flags = 0);
    // No callback: for subclasses that override Dispatch.
    ConCommand(const char* pName, const char* pHelpString, int flags);

    bool IsCommand() const override { return true; }

    // Runs the command. The base calls the callback (nothing when there is none); a subclass may
    // override it to run code in front of every invocation.
    virtual void Dispatch(const CCommand& command);

private:
    FnCommandCallback_t m_fnCommandCallback;
    FnCommandCallbackVoid_t m_fnCommandCallbackVoid;
};

// A console variable: one value read as text, float, int or bool, optionally bounded, with a callback
// after every real change.
class ConVar : public ConCommandBase, public IConVar
{
public:
    ConVar(const char* pName, const char* pDefaultValue, int flags = 0);
    ConVar(const char* pName, const char* pDefaultValue, int flags, const char* pHelpString);
    ConVar(const char* pName, const char* pDefaultValue, int flags, const char* pHelpString,
           FnChangeCallback_t callback);
    ConVar(const char* pName, const char* pDefaultValue, int flags, const char* pHelpString, bool bMin,
           float fMin, bool bMax, float fMax);
    ConVar(const char* pName, const char* pDefaultValue, int flags, const char* pHelpString, bool bMin,
           float fMin, bool bMax, float fMax, FnChangeCallback_t callback);

    const char* GetName() const override { return ConCommandBase::GetName(); }
    bool IsFlagSet(int flag) const override { return ConCommandBase::IsFlagSet(flag); }

    // Text as set (or the clamped number when a bound applied).
    const char* GetString() const { return m_String.c_str(); }
    float GetFloat() const { return m_fValue; }
    int GetInt() const { return m_nValue; }
    bool GetBool() const { return m_nValue != 0; }
    const char* GetDefault() const { return m_pszDefaultValue; }

    // Each parses to text, float and int together and clamps to the bounds; the change callback and the
    // engine's global callbacks run when the resulting text differs from the current text.
    void SetValue(const char* pValue) override;
    void SetValue(float flValue) override;
    void SetValue(int nValue) override;
    // Back to the default text, through SetValue (bounds and callbacks apply).
    void Revert();

    // Replaces the change callback; a non-null callback is run once at once with the current value as
    // the old value. Null removes the callback.
    void InstallChangeCallback(FnChangeCallback_t callback);
    FnChangeCallback_t GetChangeCallback() const { return m_fnChangeCallback; }

    // True when the bound exists; its value goes to flValue.
    bool GetMin(float& flMinValue) const;
    bool GetMax(float& flMaxValue) const;
    // Sets or gives back a bound; it applies from the next set (the current value is not touched).
    void SetMin(float flMinValue);
    void SetMax(float flMaxValue);
    // Removes a bound.
    void RemoveMin();
    void RemoveMax();

private:
    // Bounds applied to a parsed value; true when it was moved.
    bool Clamp(float& flValue) const;
    // Stores the new state and runs the callbacks if the text changed.
    void InternalSetValue(const std::string& text, float flValue, int nValue);

    const char* m_pszDefaultValue;
    std::string m_String;
    float m_fValue;
    int m_nValue;
    bool m_bHasMin;
    float m_fMinVal;
    bool m_bHasMax;
    float m_fMaxVal;
    FnChangeCallback_t m_fnChangeCallback;
    int m_nCallbackDepth; // nesting of change callbacks that set this variable again
};
