// Ownership: an owner destroys the components it owns, the most recently
// created first, and never one that was destroyed before it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "com_port.h"
#include "component.h"
#include "pty_pair.h"
#include "test_pump.h"

namespace {

using Log = std::vector<std::string>;

// Writes its name into the log when it is destroyed.
class Probe : public TComponent {
 public:
  Probe(TComponent* AOwner, Log& log, std::string name) : TComponent(AOwner), log_(log), name_(std::move(name)) {}
  ~Probe() override { log_.push_back(name_); }

 private:
  Log& log_;
  std::string name_;
};

TEST(ComponentOwnershipTest, OwnerListsWhatItOwnsInCreationOrder) {
  Log log;
  TComponent owner(nullptr);
  auto* a = new Probe(&owner, log, "a");
  auto* b = new Probe(&owner, log, "b");
  Probe unowned(nullptr, log, "unowned");
  EXPECT_EQ(owner.ComponentCount(), 2);
  EXPECT_EQ(owner.Components(0), a);
  EXPECT_EQ(owner.Components(1), b);
  EXPECT_EQ(a->Owner(), &owner);
  EXPECT_EQ(unowned.Owner(), nullptr);
  EXPECT_EQ(unowned.ComponentCount(), 0);
  delete a;
  EXPECT_EQ(owner.ComponentCount(), 1);
  EXPECT_EQ(owner.Components(0), b);
  EXPECT_TRUE(log == Log{"a"});
}

struct DestructionCase {
  const char* name;
  std::vector<int> deletedFirst;  // indexes of a, b, c deleted before the owner
  Log expected;                   // every destruction, in order
};

class ComponentDestructionTest : public ::testing::TestWithParam<DestructionCase> {};

// Each component is destroyed exactly once; the owner takes the rest newest first.
TEST_P(ComponentDestructionTest, OwnerDestroysTheRestNewestFirst) {
  Log log;
  auto owner = std::make_unique<TComponent>(nullptr);
  std::vector<Probe*> owned;
  for (const char* name : {"a", "b", "c"}) owned.push_back(new Probe(owner.get(), log, name));
  for (int i : GetParam().deletedFirst) delete owned[static_cast<std::size_t>(i)];
  owner.reset();
  EXPECT_EQ(log, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Orders, ComponentDestructionTest,
                         ::testing::Values(DestructionCase{"none_first", {}, {"c", "b", "a"}},
                                           DestructionCase{"middle_first", {1}, {"b", "c", "a"}},
                                           DestructionCase{"newest_first", {2}, {"c", "b", "a"}},
                                           DestructionCase{"oldest_and_newest_first", {0, 2}, {"a", "c", "b"}},
                                           DestructionCase{"all_first", {2, 0, 1}, {"c", "a", "b"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Components of components: the whole tree goes with its root.
TEST(ComponentOwnershipTest, OwnedOwnerTakesItsOwnComponentsWithIt) {
  Log log;
  auto root = std::make_unique<TComponent>(nullptr);
  auto* middle = new Probe(root.get(), log, "middle");
  new Probe(middle, log, "leaf1");
  new Probe(middle, log, "leaf2");
  new Probe(root.get(), log, "last");
  root.reset();
  EXPECT_EQ(log, (Log{"last", "middle", "leaf2", "leaf1"}));
}

// An owned open port closes through its own destructor: OnPortClose fires
// once, and the port is free for another component at once.
TEST(ComponentOwnershipTest, DestroyingOwnerClosesItsOpenPortOnce) {
  serial_test::installPumpWake();
  tavlo::pty::PtyPair pty;
  auto owner = std::make_unique<TComponent>(nullptr);
  auto* port = new TComPort(owner.get());
  port->SetPort(pty.slavePath());
  int closes = 0;
  TObject* closedSender = nullptr;
  port->SetOnPortClose([&](TObject* sender) {
    ++closes;
    closedSender = sender;
  });
  port->Open();
  ASSERT_TRUE(port->IsOpen());
  TObject* const portObject = port;

  owner.reset();
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(closedSender, portObject);

  TComPort next(nullptr);
  next.SetPort(pty.slavePath());
  next.SetReceiveMode(rmRAW);
  std::string got;
  next.SetReceiveCallBack([&](const std::string& data) { got += data; });
  ASSERT_NO_THROW(next.Open());
  ASSERT_TRUE(pty.writeAll("ok"));
  EXPECT_TRUE(serial_test::pumpUntil([&] { return got == "ok"; }));
  next.Close();
  EXPECT_EQ(closes, 1);
}

// A port deleted by hand before its owner: closed once, then never touched again.
TEST(ComponentOwnershipTest, PortDeletedBeforeOwnerIsNotDestroyedAgain) {
  serial_test::installPumpWake();
  tavlo::pty::PtyPair pty;
  TComponent owner(nullptr);
  auto* port = new TComPort(&owner);
  port->SetPort(pty.slavePath());
  int closes = 0;
  port->SetOnPortClose([&](TObject*) { ++closes; });
  port->Open();
  delete port;
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(owner.ComponentCount(), 0);
}

}  // namespace
