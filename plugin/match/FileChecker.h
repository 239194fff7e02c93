#pragma once
// At every map start while the plugin is active, every file of the game's "scripts" directory is
// forced: clients must hold exactly the server's copy, so edited weapon or gameplay scripts are refused.
// Files that clients legitimately change (HUD layout, key bindings, titles...) are left out.
class FileChecker
{
public:
    void OnServerActivate() { ForceFiles(true); }

private:
    void ForceFiles(bool report);
};
