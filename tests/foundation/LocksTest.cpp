#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "foundation/CritSection.h"

using namespace velmor;

namespace {

// Whether another thread could take the section at once (and left it again).
bool OtherThreadCanEnter(CCritSection& section)
{
    bool entered = false;
    std::thread([&] {
        CCritLock lock(section, CCritLock::kTry);
        entered = lock.IsHeld();
    }).join();
    return entered;
}

}  // namespace

TEST(CritSection, IsRecursiveForItsOwner)
{
    CCritSection section;
    section.Enter();
    section.Enter();
    EXPECT_TRUE(section.TryEnter());  // the owner may always enter again
    EXPECT_FALSE(OtherThreadCanEnter(section));
    section.Leave();
    section.Leave();
    EXPECT_FALSE(OtherThreadCanEnter(section));  // still held once
    section.Leave();
    EXPECT_TRUE(OtherThreadCanEnter(section));
}

TEST(CritSection, ScopedLockLeavesOnEveryPath)
{
    CCritSection section;
    EXPECT_THROW(
        {
            CCritLock lock(section);
            CCritLock again(section);
            throw std::runtime_error("unwind");
        },
        std::runtime_error);
    EXPECT_TRUE(OtherThreadCanEnter(section));

    {
        CCritLock lock(section);
        EXPECT_TRUE(lock.IsHeld());
        lock.Leave();
        EXPECT_FALSE(lock.IsHeld());
        EXPECT_TRUE(OtherThreadCanEnter(section));
        lock.Leave();  // not held: nothing
    }
    EXPECT_TRUE(OtherThreadCanEnter(section));

    // The try form holds nothing when another thread owns the section.
    section.Enter();
    EXPECT_FALSE(OtherThreadCanEnter(section));
    {
        CCritLock mine(section, CCritLock::kTry);
        EXPECT_TRUE(mine.IsHeld());
    }
    section.Leave();
    EXPECT_TRUE(OtherThreadCanEnter(section));
}
