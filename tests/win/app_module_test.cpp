/*
 * Exercises CAppModule's registry of message loops, kept per calling thread, and its default
 * source of resources. The registry test is one sequence in which each step relies on the
 * registrations left by the one before.
 */
#include "winui/app_module.h"

#include <gtest/gtest.h>

#include <thread>

#include "winui/message_loop.h"

namespace quenby::winui {
namespace {

TEST(AppModule, KeepsOneLoopPerThreadUntilRemoved) {
  CAppModule module;
  module.Init(GetModuleHandleA(nullptr));
  EXPECT_EQ(module.GetMainThreadId(), GetCurrentThreadId());
  CMessageLoop loop, other;

  EXPECT_EQ(module.GetMessageLoop(), nullptr);
  EXPECT_TRUE(module.AddMessageLoop(&loop));
  EXPECT_FALSE(module.AddMessageLoop(&other)) << "a thread has one loop";
  EXPECT_EQ(module.GetMessageLoop(), &loop);

  // Another thread neither sees this thread's loop nor disturbs it.
  CMessageLoop* seenThere = &loop;
  bool addedThere = false;
  std::thread([&] {
    // The variable starts as &loop, so a null afterwards can only come from this lookup.
    seenThere = module.GetMessageLoop();
    // This same loop was refused on the first thread, so success here shows that the limit is per
    // thread.
    addedThere = module.AddMessageLoop(&other);
    module.RemoveMessageLoop();
  }).join();
  EXPECT_EQ(seenThere, nullptr);
  EXPECT_TRUE(addedThere);
  EXPECT_EQ(module.GetMessageLoop(), &loop);

  EXPECT_TRUE(module.RemoveMessageLoop());
  EXPECT_FALSE(module.RemoveMessageLoop());
  EXPECT_EQ(module.GetMessageLoop(), nullptr);

  // Registered again so that Term has something to discard.
  EXPECT_TRUE(module.AddMessageLoop(&loop));
  module.Term();
  EXPECT_EQ(module.GetMessageLoop(), nullptr) << "termination discards the registry";
}

TEST(AppModule, ResourcesComeFromTheExecutable) {
  CAppModule module;
  EXPECT_EQ(module.GetResourceInstance(), GetModuleHandleA(nullptr));
}

}  // namespace
}  // namespace quenby::winui
