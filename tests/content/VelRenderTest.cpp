/*
 * Tests for VelRender, which sits between an owning ClientInstance and a VELapi::Instance made by
 * velClient. It registers itself as the instance's client, passes the owner's step value through
 * and gives neutral answers for name and currency. It holds at most one instance, drops it when
 * the owner changes and can be moved but not copied. Each test in the Bridge fixture builds its
 * own client with an empty user folder.
 */
#include "VelRender.h"
#include "VelClient.h"

#include <gtest/gtest.h>

namespace {

class Owner : public VELapi::ClientInstance {
public:
    // Owner answers 7, "owner" and true, so the bridge's 7, "" and false show which calls are
    // passed through.
    int step = 7;
    VELapi::Instance* getInstance() override { return nullptr; }
    VELapi::TextEntry getName() override { return {"owner", 1}; }
    void viewChanged(double, double, double, double, double, double, double, double,
                     double) override {}
    int getStepValue() override { return step; }
    bool isCurrent() override { return true; }
    void parametersChanged(bool, VELapi::Param**, int) override {}
    void statusChanged(int) override {}
};

class Bridge : public testing::Test {
protected:
    VELapi::Instance* newInstance() {
        return dynamic_cast<VELapi::Instance*>(client.createObject(VELapi::kInstance));
    }
    velClient client{{PHOTOLOOM_PROGRAM_DIR, ""}};
    Owner owner;
};

TEST_F(Bridge, HoldsTheCloneAndAnswersNeutrally) {
    ASSERT_TRUE(client.hasLibrary());
    VELapi::Instance* clone = newInstance();
    VelRender bridge(&owner, clone);
    EXPECT_EQ(bridge.getInstance(), clone);
    EXPECT_EQ(clone->client(), &bridge);
    EXPECT_EQ(bridge.getStepValue(), 7);
    EXPECT_FALSE(bridge.isCurrent());
    EXPECT_STREQ(bridge.getName().text, "");
    // With no owner and no instance, the step value falls back to 0.
    bridge.setOwner(nullptr); // a new owner drops the instance
    EXPECT_EQ(bridge.getInstance(), nullptr);
    EXPECT_EQ(bridge.getStepValue(), 0);
}

TEST_F(Bridge, SettingTheInstanceItHoldsChangesNothing) {
    VELapi::Instance* clone = newInstance();
    VelRender bridge(&owner, clone);
    // Setting the same instance must not release it; the clone still answers contentFile and keeps
    // the bridge as its client.
    EXPECT_TRUE(bridge.setInstance(clone));
    // Still alive and attached: a freed instance would not answer.
    EXPECT_EQ(bridge.getInstance(), clone);
    EXPECT_EQ(clone->client(), &bridge);
    EXPECT_EQ(clone->contentFile().str(), "");
}

TEST_F(Bridge, MovingHandsTheInstanceOverAndLeavesTheOtherEmpty) {
    VELapi::Instance* clone = newInstance();
    VelRender from(&owner, clone);
    VelRender to(&owner, newInstance());
    // The clone's client pointer must follow the move; the source keeps neither instance nor
    // owner.
    to = std::move(from);
    EXPECT_EQ(to.getInstance(), clone);
    EXPECT_EQ(clone->client(), &to);
    EXPECT_EQ(from.getInstance(), nullptr); // NOLINT: checked on purpose
    EXPECT_EQ(from.owner(), nullptr);
    static_assert(!std::is_copy_assignable_v<VelRender> &&
                  !std::is_copy_constructible_v<VelRender>);
}

} // namespace
