/*
 * Concrete classes behind the factories in targets.h, which tests reach only through base pointers
 * and references. Calc's overrides count calls and record their arguments in the fields ICalc
 * declares, and log "orig" when a test has set m_log. LoudCalc replaces only Add, and QuietCalc
 * replaces nothing. Wide's numbered functions are defined by expanding the header's macros again.
 */
#include "targets.h"

namespace hooktest
{
namespace
{

void Log(ICalc& calc, const char* what)
{
    if (calc.m_log != nullptr)
        calc.m_log->push_back(what);
}

class Calc : public ICalc
{
public:
    int Add(int a, int b) override
    {
        ++m_calls;
        m_lastA = a;
        m_lastB = b;
        Log(*this, "orig");
        return a + b;
    }
    void Dispatch(const Command& command) override
    {
        ++m_calls;
        m_lastCommand = &command;
        Log(*this, "orig");
    }
    std::string Name(int tag) override
    {
        ++m_calls;
        return "calc-" + std::to_string(tag) + std::string(40, '.');
    }
    Vec3 Eye(float height) override
    {
        ++m_calls;
        return Vec3{1.0f, 2.0f, height};
    }
    bool Listen(int receiver, int sender, bool listen) override
    {
        ++m_calls;
        m_lastA = receiver;
        m_lastB = sender;
        m_lastListen = listen;
        Log(*this, "orig");
        return listen;
    }
    std::size_t Length(Command command) override
    {
        ++m_calls;
        // The temporary string dies at the end of this statement, and Log copies it into the
        // vector before then.
        Log(*this, ("orig:" + command.text).c_str());
        return command.text.size();
    }
};

class LoudCalc : public Calc
{
public:
    int Add(int a, int b) override
    {
        ++m_calls;
        Log(*this, "loud");
        // Records no arguments, so m_lastA and m_lastB keep their earlier values.
        return 1000 + a + b;
    }
};

class QuietCalc : public Calc
{
};

class WideImpl final : public Wide
{
};

WideImpl g_first;
WideImpl g_second;

} // namespace

std::unique_ptr<ICalc> MakeCalc()
{
    return std::make_unique<Calc>();
}

std::unique_ptr<ICalc> MakeLoudCalc()
{
    return std::make_unique<LoudCalc>();
}

std::unique_ptr<ICalc> MakeQuietCalc()
{
    return std::make_unique<QuietCalc>();
}

#undef HOOKTEST_V1
// Redefined so that the header's HOOKTEST_V10 and HOOKTEST_V100 now emit definitions. For example,
// HOOKTEST_V10(40) defines V400 to V409, each returning its own number.
#define HOOKTEST_V1(n)                                                                                       \
    int Wide::V##n()                                                                                         \
    {                                                                                                        \
        return n;                                                                                            \
    }
// Mirrors the class's list: 300 + 90 + 4 = 394 functions before IsUseable, then V500 to V509.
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
HOOKTEST_V10(50)

bool Wide::IsUseable(Thing* thing, unsigned int caps)
{
    ++m_useCalls;
    // Counts every call, including refused ones.
    return thing != nullptr && caps != 0;
}

Wide& FirstWide()
{
    return g_first;
}

Wide& SecondWide()
{
    return g_second;
}

} // namespace hooktest
