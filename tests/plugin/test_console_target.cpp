// The console callbacks' way to their feature: the newest live instance, whatever order instances of
// the type are destroyed in.
#include <gtest/gtest.h>

#include <memory>

#include "services/ConsoleTarget.h"

namespace
{
struct Feature
{
    ConsoleTarget<Feature> target{this};
};
} // namespace

TEST(ConsoleTarget, NamesTheNewestLiveInstanceInAnyDestructionOrder)
{
    EXPECT_EQ(nullptr, ConsoleTarget<Feature>::Get());
    auto first = std::make_unique<Feature>();
    auto second = std::make_unique<Feature>();
    auto third = std::make_unique<Feature>();
    EXPECT_EQ(third.get(), ConsoleTarget<Feature>::Get());
    // Out of order: the oldest, then the newest, then the middle one.
    first.reset();
    EXPECT_EQ(third.get(), ConsoleTarget<Feature>::Get());
    third.reset();
    EXPECT_EQ(second.get(), ConsoleTarget<Feature>::Get());
    auto fourth = std::make_unique<Feature>();
    EXPECT_EQ(fourth.get(), ConsoleTarget<Feature>::Get());
    second.reset();
    EXPECT_EQ(fourth.get(), ConsoleTarget<Feature>::Get());
    fourth.reset();
    EXPECT_EQ(nullptr, ConsoleTarget<Feature>::Get());
}
