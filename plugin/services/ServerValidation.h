#pragma once
// The checks of the server the plugin runs in.
class ServerValidation
{
public:
    // The server runs at the one supported tick rate: the rate measured at load and, at a level change
    // (initialLoad false), the game's and the globals' tick intervals as they are now.
    static bool IsSupported(int loadTickRate, bool initialLoad);
    // True inside a game client (a listen server), where the plugin must not run.
    static bool IsRunningOnClient();
};
