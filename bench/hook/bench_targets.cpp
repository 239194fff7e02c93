/*
 * Supplies MakeMover, which returns a fresh Mover behind IMover; each Move adds player XOR command
 * to that object's running total and returns it.
 */
#include "bench_targets.h"

namespace hookbench
{
namespace
{

class Mover : public IMover
{
public:
    int Move(int player, int command) override
    {
        // Example: player 3 and command 5 add 3 ^ 5 = 6.
        m_total += player ^ command;
        return m_total;
    }

private:
    int m_total = 0;
};

} // namespace

std::unique_ptr<IMover> MakeMover()
{
    return std::make_unique<Mover>();
}

} // namespace hookbench
