#pragma once
// The engine's random number service.

#define VENGINE_SERVER_RANDOM_INTERFACE_VERSION "VEngineRandom001"

class IUniformRandomStream
{
public:
    virtual void SetSeed(int seed) = 0;
    // Uniform in [minVal, maxVal).
    virtual float RandomFloat(float minVal = 0.0f, float maxVal = 1.0f) = 0;
    // Uniform over the closed range [minVal, maxVal].
    virtual int RandomInt(int minVal, int maxVal) = 0;

protected:
    ~IUniformRandomStream() = default;
};
