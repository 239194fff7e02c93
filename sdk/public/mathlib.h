#pragma once
// Three-float vectors as the engine passes them: positions and velocities (Vector) and view
// angles in degrees (QAngle: x pitch, y yaw, z roll). Plain aggregates so they cross the
// engine boundary by value exactly as the engine lays them out.

struct Vector
{
    float x = 0.0f, y = 0.0f, z = 0.0f;

    Vector() = default;
    Vector(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

    Vector operator+(const Vector& o) const { return Vector(x + o.x, y + o.y, z + o.z); }
    Vector operator-(const Vector& o) const { return Vector(x - o.x, y - o.y, z - o.z); }
    Vector operator*(float f) const { return Vector(x * f, y * f, z * f); }
    bool operator==(const Vector& o) const { return x == o.x && y == o.y && z == o.z; }
    float Dot(const Vector& o) const { return x * o.x + y * o.y + z * o.z; }
};

struct QAngle
{
    float x = 0.0f, y = 0.0f, z = 0.0f;

    QAngle() = default;
    QAngle(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
};
