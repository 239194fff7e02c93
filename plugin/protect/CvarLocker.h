#pragma once
// Server console variables held at competition values. No lock is held yet.
class CvarLocker
{
public:
    void Init() {}
    void ReLockAll() {}
    void UnHookAll() {}
};
