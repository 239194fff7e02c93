#pragma once
// Game script files forced to match the server's copies. Nothing is forced yet.
class FileChecker
{
public:
    void OnServerActivate() {}
};
