#include "OrlexQtClient/ObjectIdAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

using Dremm::Orlex::QtClient::ObjectIdAllocator;

namespace {

std::string releaseError(ObjectIdAllocator& allocator, std::uint64_t id)
{
    try {
        allocator.release(id);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "no error";
}

} // namespace

TEST(ObjectIdAllocator, ObjectIdSequenceReusesTheLastReleasedFirst)
{
    ObjectIdAllocator allocator(100, 0);
    EXPECT_EQ(allocator.allocate(), 100u);
    EXPECT_EQ(allocator.allocate(), 101u);
    EXPECT_EQ(allocator.allocate(), 102u);
    allocator.release(101);
    EXPECT_EQ(allocator.allocate(), 101u);
    allocator.release(100);
    allocator.release(102);
    EXPECT_EQ(allocator.allocate(), 102u);
    EXPECT_EQ(allocator.allocate(), 100u);
    EXPECT_EQ(allocator.allocate(), 103u);
}

TEST(ObjectIdAllocator, ViewerIdSequenceHoldsFiveReleasedIdsBack)
{
    ObjectIdAllocator allocator(0, 5);
    EXPECT_EQ(allocator.allocate(), 0u);
    allocator.release(0);
    EXPECT_EQ(allocator.allocate(), 1u);
    for (std::uint64_t expected = 2; expected <= 6; ++expected)
        EXPECT_EQ(allocator.allocate(), expected);
    for (std::uint64_t id = 1; id <= 6; ++id)
        allocator.release(id);
    // Released in order: 0, 1, 2, 3, 4, 5, 6.
    EXPECT_EQ(allocator.allocate(), 1u);
    EXPECT_EQ(allocator.allocate(), 0u);
    EXPECT_EQ(allocator.allocate(), 7u);
}

// The only test that uses the process-wide instances: they are fresh here, in any order.
TEST(ObjectIdAllocator, ProcessWideInstancesStartAtTheirBasesAndPassOverTheVesselIds)
{
    EXPECT_EQ(Dremm::Orlex::QtClient::objectIdAllocator()->allocate(), 100u);
    EXPECT_EQ(Dremm::Orlex::QtClient::viewerIdAllocator().allocate(), 0u);

    // The process-wide object ids pass over the ship model's fixed vessel ids.
    const auto& pObjects = Dremm::Orlex::QtClient::objectIdAllocator();
    std::set<std::uint64_t> handedOut;
    for (int n = 0; n < 45000; ++n)
        handedOut.insert(pObjects->allocate());
    for (std::uint64_t nVessel = 0; nVessel < 5; ++nVessel)
        for (std::uint64_t nObject = 0; nObject < 4; ++nObject)
            EXPECT_EQ(handedOut.count(40000 + 1000 * nVessel + nObject), 0u) << 40000 + 1000 * nVessel + nObject;
    EXPECT_EQ(handedOut.count(40004), 1u);
}

TEST(ObjectIdAllocator, BadReleasesRaiseAndLeaveTheStateAlone)
{
    ObjectIdAllocator allocator(100, 0);
    allocator.allocate(); // 100
    allocator.allocate(); // 101
    EXPECT_EQ(releaseError(allocator, 99), "ObjectIdAllocator::release - objectid out of range99");
    EXPECT_EQ(releaseError(allocator, 102), "ObjectIdAllocator::release - objectid out of range102");
    allocator.release(101);
    EXPECT_EQ(releaseError(allocator, 101), "ObjectIdAllocator::release - objectid already released: 101");
    // The first release stands, the lock is free: 101 comes back, then a fresh 102.
    EXPECT_EQ(allocator.allocate(), 101u);
    EXPECT_EQ(allocator.allocate(), 102u);
}

TEST(ObjectIdAllocator, ConcurrentAllocationsNeverShareAnId)
{
    ObjectIdAllocator allocator(100, 5);
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::vector<std::vector<std::uint64_t>> kept(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < kRounds; ++n) {
                const std::uint64_t id = allocator.allocate();
                if (n % 2 == 0)
                    allocator.release(id); // churn through the reserve
                else
                    kept[t].push_back(id);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<std::uint64_t> distinct;
    for (const auto& ids : kept)
        distinct.insert(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kRounds / 2));
}

TEST(ObjectIdAllocator, ExcludedIdsAreNeverHandedOut)
{
    ObjectIdAllocator allocator(39998, 0, {40000, 40001, 40003});
    EXPECT_EQ(allocator.allocate(), 39998u);
    EXPECT_EQ(allocator.allocate(), 39999u);
    EXPECT_EQ(allocator.allocate(), 40002u);
    EXPECT_EQ(allocator.allocate(), 40004u);
    // An excluded id was never handed out: releasing it is out of range, and the state holds.
    EXPECT_EQ(releaseError(allocator, 40001), "ObjectIdAllocator::release - objectid out of range40001");
    EXPECT_EQ(releaseError(allocator, 40005), "ObjectIdAllocator::release - objectid out of range40005");
    allocator.release(40002);
    EXPECT_EQ(allocator.allocate(), 40002u);
    EXPECT_EQ(allocator.allocate(), 40005u);
}

// Whoever still knows an object by its id holds the id: released meanwhile, it is not handed to
// a newcomer until every hold on it has ended; the other ids go round as before.
TEST(ObjectIdAllocator, AHeldIdIsNotHandedOutAgainWhileHeld)
{
    ObjectIdAllocator allocator(100, 0);
    for (int n = 0; n < 3; ++n)
        allocator.allocate(); // 100, 101, 102
    {
        ObjectIdAllocator::Hold first = allocator.hold(101);
        ObjectIdAllocator::Hold second = allocator.hold(101);
        allocator.release(101);
        EXPECT_EQ(allocator.allocate(), 103u) << "held: a fresh id instead";
        allocator.release(100);
        EXPECT_EQ(allocator.allocate(), 100u) << "ids not held are reused as before";
        { ObjectIdAllocator::Hold gone = std::move(first); }
        EXPECT_EQ(allocator.allocate(), 104u) << "still held by the second";
        ObjectIdAllocator::Hold moved;
        moved = std::move(second);
        EXPECT_EQ(allocator.allocate(), 105u) << "the moved hold keeps it";
    }
    EXPECT_EQ(allocator.allocate(), 101u) << "free again once no hold is left";

    // With a reserve, held ids do not count among the most recently released.
    ObjectIdAllocator viewers(0, 1);
    for (int n = 0; n < 4; ++n)
        viewers.allocate(); // 0 to 3
    const ObjectIdAllocator::Hold hold = viewers.hold(2);
    for (std::uint64_t id : {0u, 1u, 2u, 3u})
        viewers.release(id);
    EXPECT_EQ(viewers.allocate(), 1u) << "3 is held back; 2 is held";
    EXPECT_EQ(viewers.allocate(), 0u);
    EXPECT_EQ(viewers.allocate(), 4u);
}
