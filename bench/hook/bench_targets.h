#pragma once
// Targets of the hook benchmark, defined in their own translation unit so every call stays a real virtual
// call through the (patched) vtable entry.

#include <memory>

namespace hookbench
{

class IMover
{
public:
    virtual ~IMover() = default;
    virtual int Move(int player, int command) = 0;
};

std::unique_ptr<IMover> MakeMover();

} // namespace hookbench
