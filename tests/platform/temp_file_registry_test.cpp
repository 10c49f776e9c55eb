// The registry of live temporary files, which a signal handler empties.

#include "platform/temp_file_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "tests/support/temp_dir.h"

namespace quenby {
namespace {

TEST(TempFileRegistry, RemovesWhatIsRegisteredAndNothingElse) {
  test::TempDir dir;
  for (const char* name : {"kept", "gone1", "gone2", "released"}) {
    ASSERT_TRUE(test::WriteFileBytes(dir / name, {1}));
  }
  const int before = RegisteredTempFileCount();
  TempFileRegistration gone1((dir / "gone1").c_str());
  TempFileRegistration gone2((dir / "gone2").c_str());
  {
    TempFileRegistration released((dir / "released").c_str());
    ASSERT_TRUE(released.registered());
  }
  EXPECT_EQ(RegisteredTempFileCount(), before + 2);
  EXPECT_EQ(RemoveRegisteredTempFiles(), before + 2);
  EXPECT_FALSE(test::FileExists(dir / "gone1"));
  EXPECT_FALSE(test::FileExists(dir / "gone2"));
  EXPECT_TRUE(test::FileExists(dir / "kept"));
  EXPECT_TRUE(test::FileExists(dir / "released"));
  EXPECT_EQ(RegisteredTempFileCount(), 0);
  // A second removal finds nothing; a new registration cannot take a removed file's slot, so
  // releasing the old registrations later forgets nothing of the new one's.
  EXPECT_EQ(RemoveRegisteredTempFiles(), 0);
  TempFileRegistration fresh((dir / "kept").c_str());
  gone1.Release();
  gone2.Release();
  EXPECT_EQ(RegisteredTempFileCount(), 1);
  fresh.Release();
}

// An old output moved aside for its replacement: a removal renames it back over its own name
// while it is registered so, and removes it once its owner says the replacement is in place.
TEST(TempFileRegistry, MovedAsideFileIsRenamedBackUntilTheReplacementIsIn) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir / "aside", {1}));
  ASSERT_TRUE(test::WriteFileBytes(dir / "b", {2}));
  ASSERT_TRUE(test::WriteFileBytes(dir / "b.aside", {3}));
  {
    TempFileRegistration back((dir / "aside").c_str(), (dir / "a").c_str());
    TempFileRegistration removed((dir / "b.aside").c_str(), (dir / "b").c_str());
    ASSERT_TRUE(back.registered());
    ASSERT_TRUE(removed.RemoveInsteadOfRestoring());
    EXPECT_EQ(RemoveRegisteredTempFiles(), 2);
    EXPECT_FALSE(back.RemoveInsteadOfRestoring());  // taken by the removal
  }
  EXPECT_FALSE(test::FileExists(dir / "aside"));
  EXPECT_EQ(test::ReadFileBytes(dir / "a"), std::vector<unsigned char>{1});
  EXPECT_FALSE(test::FileExists(dir / "b.aside"));
  EXPECT_EQ(test::ReadFileBytes(dir / "b"), std::vector<unsigned char>{2});
  // Both paths share one slot: together they must fit in it.
  const std::string half(kMaxTempFilePath / 2, 'x');
  EXPECT_EQ(RegisterTempFile(half.c_str(), half.c_str()), -1);
}

TEST(TempFileRegistry, FullRegistryAndLongPathsAreRefused) {
  const std::string tooLong(kMaxTempFilePath, 'x');
  EXPECT_EQ(RegisterTempFile(tooLong.c_str()), -1);
  std::vector<TempFileRegistration> all;
  for (int i = RegisteredTempFileCount(); i < kTempFileSlots; ++i) {
    all.emplace_back(("/nonexistent/quenby/" + std::to_string(i)).c_str());
    ASSERT_TRUE(all.back().registered()) << i;
  }
  EXPECT_EQ(RegisterTempFile("/nonexistent/one/more"), -1);
  all.pop_back();
  TempFileRegistration again("/nonexistent/one/more");
  EXPECT_TRUE(again.registered());
}

// Workers register and release their files while, now and then, a handler empties the registry
// at the same moment, as a second Ctrl-C would on any thread. Every file the handler reports is
// gone, the registry ends empty, and no file of a released registration is touched.
TEST(TempFileRegistry, RemovalRacesRegistrations) {
  test::TempDir dir;
  constexpr int kWorkers = 4, kRounds = 300;
  std::atomic<bool> stop{false};
  std::thread remover([&] {
    while (!stop.load()) RemoveRegisteredTempFiles();
  });
  std::vector<std::thread> workers;
  std::atomic<int> releasedAndKept{0};
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int r = 0; r < kRounds; ++r) {
        std::string name = std::to_string(w);
        name += '_';
        name += std::to_string(r);
        const std::string path = dir / name;
        if (!test::WriteFileBytes(path, {1})) continue;
        {
          TempFileRegistration registration(path.c_str());
          if (!registration.registered()) continue;
        }
        // Released: from here on nobody may remove it.
        std::this_thread::yield();
        if (test::FileExists(path)) {
          ++releasedAndKept;
          DeletePath(path.c_str());
        }
      }
    });
  }
  for (std::thread& t : workers) t.join();
  stop = true;
  remover.join();
  EXPECT_EQ(RegisteredTempFileCount(), 0);
  std::vector<std::string> left;
  ASSERT_TRUE(ListFiles(dir.path().c_str(), left));
  EXPECT_TRUE(left.empty()) << left.size() << " files left, first " << left.front();
  EXPECT_GT(releasedAndKept.load(), 0);  // the race was met both ways
}

#ifndef _WIN32
// From a real signal handler, interrupting the thread in the middle of its own registrations.
std::atomic<int> g_removedInHandler{-1};
extern "C" void RemoveOnSignal(int) { g_removedInHandler = RemoveRegisteredTempFiles(); }

TEST(TempFileRegistry, SignalHandlerRemovesTheFiles) {
  test::TempDir dir;
  const std::string path = dir / ".a.wav.quenby-tmp";
  ASSERT_TRUE(test::WriteFileBytes(path, {1}));
  TempFileRegistration registration(path.c_str());
  void (*previous)(int) = std::signal(SIGUSR1, RemoveOnSignal);
  std::raise(SIGUSR1);
  std::signal(SIGUSR1, previous);
  EXPECT_EQ(g_removedInHandler.load(), 1);
  EXPECT_FALSE(test::FileExists(path));
}
#endif

}  // namespace
}  // namespace quenby
