#pragma once
// Screen on incoming connectionless datagrams. The engine's receive entry is left alone yet.
class NetProtect
{
public:
    void Configure() {}
};
