#pragma once
// Classes the hook tests patch. Defined in their own translation unit and handed out through base pointers,
// so the optimiser cannot see the dynamic type and turn a virtual call into a direct one.

#include <memory>
#include <string>
#include <vector>

namespace hooktest
{

struct Command
{
    std::string text;
};

struct Vec3
{
    float x;
    float y;
    float z;
};

// Shape of the interfaces the plugin hooks: a value function, a void function taking a const reference,
// a function returning a class in memory and one returning a small struct in registers; and one taking a
// class by value.
class ICalc
{
public:
    virtual ~ICalc() = default;
    virtual int Add(int a, int b) = 0;
    virtual void Dispatch(const Command& command) = 0;
    virtual std::string Name(int tag) = 0;
    virtual Vec3 Eye(float height) = 0;
    virtual bool Listen(int receiver, int sender, bool listen) = 0;
    // A class passed by value: the caller owns the copy and passes its address.
    virtual std::size_t Length(Command command) = 0;
    int NotVirtual(int a) { return a; }

    // What the originals saw, so tests can tell whether and how they ran.
    int m_calls = 0;
    int m_lastA = 0;
    int m_lastB = 0;
    bool m_lastListen = false;
    const Command* m_lastCommand = nullptr;
    std::vector<std::string>* m_log = nullptr;
};

// Calc: Add returns a + b. LoudCalc overrides Add (1000 + a + b). QuietCalc inherits Calc's Add but has its
// own vtable.
std::unique_ptr<ICalc> MakeCalc();
std::unique_ptr<ICalc> MakeLoudCalc();
std::unique_ptr<ICalc> MakeQuietCalc();

struct Thing
{
    int id;
};

#define HOOKTEST_V1(n) virtual int V##n();
#define HOOKTEST_V10(p)                                                                                      \
    HOOKTEST_V1(p##0)                                                                                        \
    HOOKTEST_V1(p##1)                                                                                        \
    HOOKTEST_V1(p##2)                                                                                        \
    HOOKTEST_V1(p##3)                                                                                        \
    HOOKTEST_V1(p##4)                                                                                        \
    HOOKTEST_V1(p##5)                                                                                        \
    HOOKTEST_V1(p##6)                                                                                        \
    HOOKTEST_V1(p##7)                                                                                        \
    HOOKTEST_V1(p##8)                                                                                        \
    HOOKTEST_V1(p##9)
#define HOOKTEST_V100(p)                                                                                     \
    HOOKTEST_V10(p##0)                                                                                       \
    HOOKTEST_V10(p##1)                                                                                       \
    HOOKTEST_V10(p##2)                                                                                       \
    HOOKTEST_V10(p##3)                                                                                       \
    HOOKTEST_V10(p##4)                                                                                       \
    HOOKTEST_V10(p##5)                                                                                       \
    HOOKTEST_V10(p##6)                                                                                       \
    HOOKTEST_V10(p##7)                                                                                       \
    HOOKTEST_V10(p##8)                                                                                       \
    HOOKTEST_V10(p##9)

// A class as wide as a game's player entity: 394 virtual functions, then IsUseable at slot 394, then more.
// No virtual destructor, so the slot numbers are exactly the declaration order.
class Wide
{
public:
    HOOKTEST_V100(1)
    HOOKTEST_V100(2)
    HOOKTEST_V100(3)
    HOOKTEST_V10(40)
    HOOKTEST_V10(41)
    HOOKTEST_V10(42)
    HOOKTEST_V10(43)
    HOOKTEST_V10(44)
    HOOKTEST_V10(45)
    HOOKTEST_V10(46)
    HOOKTEST_V10(47)
    HOOKTEST_V10(48)
    HOOKTEST_V1(4900)
    HOOKTEST_V1(4901)
    HOOKTEST_V1(4902)
    HOOKTEST_V1(4903)
    virtual bool IsUseable(Thing* thing, unsigned int caps);
    HOOKTEST_V10(50)

    int m_useCalls = 0;

protected:
    ~Wide() = default;
};

Wide& FirstWide();
Wide& SecondWide();

} // namespace hooktest
