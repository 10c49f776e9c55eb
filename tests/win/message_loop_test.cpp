/*
 * Runs a CMessageLoop on the test's own thread and compares what its filters and idle handlers
 * recorded, in order, with the expected sequence. Messages are posted before Run or from inside an
 * idle handler, and every run needs a WM_QUIT to return. The tests share one thread queue, so each
 * drains it before posting anything.
 */
#include "winui/message_loop.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quenby::winui {
namespace {

// Thread messages only: every message is consumed by a filter, so nothing is dispatched.
struct Recorder {
  // Shared by the filters and idle handlers of a test, so that one list shows how their calls
  // interleave.
  std::vector<std::string> events;
};

// Logs a message and then lets the callback decide whether it is consumed. It refers to the
// recorder, so the recorder must outlive it; the tests declare recorder, filters and loop in that
// order.
class RecordingFilter final : public CMessageFilter {
 public:
  RecordingFilter(Recorder& recorder, std::string name, std::function<BOOL(const MSG&)> consume)
      : m_recorder(recorder), m_name(std::move(name)), m_consume(std::move(consume)) {}
  BOOL PreTranslateMessage(MSG* msg) override {
    // Logged before the decision, so messages that are passed on appear too.
    m_recorder.events.push_back(m_name + ":" + std::to_string(msg->message));
    return m_consume(*msg);
  }

 private:
  Recorder& m_recorder;
  std::string m_name;
  std::function<BOOL(const MSG&)> m_consume;
};

// Numbers its calls from 1 and hands the number to the callback, so one lambda can script a
// different action for successive idle phases.
class RecordingIdle final : public CIdleHandler {
 public:
  RecordingIdle(Recorder& recorder, std::function<void(int)> onCall)
      : m_recorder(recorder), m_onCall(std::move(onCall)) {}
  BOOL OnIdle() override {
    ++m_calls;
    m_recorder.events.push_back("idle" + std::to_string(m_calls));
    m_onCall(m_calls);
    return FALSE;
  }

 private:
  Recorder& m_recorder;
  std::function<void(int)> m_onCall;
  int m_calls = 0;
};

// The message has no window, so dispatching it would do nothing. The thread must already have a
// message queue, which the PeekMessage in DrainQueue creates.
void Post(UINT msg) { ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), msg, 0, 0)); }

void DrainQueue() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

TEST(MessageLoop, FiltersAreAskedNewestFirstAndTheFirstThatAnswersTrueConsumes) {
  DrainQueue();
  Recorder recorder;
  RecordingFilter older(recorder, "older", [](const MSG&) { return TRUE; });
  RecordingFilter newer(recorder, "newer", [](const MSG& m) { return m.message == WM_APP + 1; });
  CMessageLoop loop;
  ASSERT_TRUE(loop.AddMessageFilter(&older));
  ASSERT_TRUE(loop.AddMessageFilter(&newer));
  // A filter added twice would be asked twice about WM_APP + 2, so the duplicate is refused.
  EXPECT_FALSE(loop.AddMessageFilter(&newer));

  Post(WM_APP + 1);
  Post(WM_APP + 2);
  // WM_QUIT is delivered after the posted messages, so both reach the filters first.
  PostQuitMessage(7);
  EXPECT_EQ(loop.Run(), 7) << "the loop's result is WM_QUIT's wParam";

  const std::string a1 = std::to_string(WM_APP + 1), a2 = std::to_string(WM_APP + 2);
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"newer:" + a1, "newer:" + a2, "older:" + a2}));
}

TEST(MessageLoop, RemovedFilterIsNoLongerAsked) {
  DrainQueue();
  Recorder recorder;
  RecordingFilter filter(recorder, "f", [](const MSG&) { return TRUE; });
  CMessageLoop loop;
  loop.AddMessageFilter(&filter);
  EXPECT_TRUE(loop.RemoveMessageFilter(&filter));
  EXPECT_FALSE(loop.RemoveMessageFilter(&filter));
  Post(WM_APP);
  PostQuitMessage(0);
  EXPECT_EQ(loop.Run(), 0);
  EXPECT_TRUE(recorder.events.empty());
}

// Each idle phase calls each handler once; mouse moves, painting and the caret timer do not
// arm the next phase, any other message does.
TEST(MessageLoop, IdleHandlersRunOncePerIdlePhase) {
  DrainQueue();
  Recorder recorder;
  // Without a window SetTimer picks the id itself; it is kept here from the second call for
  // KillTimer in the third.
  UINT_PTR timer = 0;
  RecordingFilter consumeAll(recorder, "m", [](const MSG&) { return TRUE; });
  RecordingIdle first(recorder, [&](int call) {
    if (call == 1) {
      Post(WM_MOUSEMOVE);
      Post(WM_APP);
    } else if (call == 2) {
      // None of these four may arm an idle phase. If one did, "idle3" would be recorded before
      // WM_TIMER.
      Post(WM_PAINT);
      Post(0x0118);
      Post(WM_NCMOUSEMOVE);
      Post(WM_MOUSEMOVE);
      // Only a timer can wake the loop now; it arms the next idle phase.
      timer = SetTimer(nullptr, 0, 50, nullptr);
    } else {
      // A timer left running would put WM_TIMER into the queue of the tests that follow.
      KillTimer(nullptr, timer);
      PostQuitMessage(3);
    }
  });
  RecordingIdle second(recorder, [](int) {});
  CMessageLoop loop;
  loop.AddMessageFilter(&consumeAll);
  loop.AddIdleHandler(&first);
  loop.AddIdleHandler(&second);
  EXPECT_EQ(loop.Run(), 3);

  auto m = [](UINT msg) { return "m:" + std::to_string(msg); };
  // The names come in pairs because both handlers count their own calls.
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"idle1", "idle1", m(WM_MOUSEMOVE), m(WM_APP), "idle2",
                                      "idle2", m(WM_PAINT), m(0x0118), m(WM_NCMOUSEMOVE),
                                      m(WM_MOUSEMOVE), m(WM_TIMER), "idle3", "idle3"}));
}

// A window procedure carries no captured state, so the count is global and the test resets it.
int g_received = 0;

// Posts the quit message itself: Run returns only once the message has been dispatched here.
LRESULT CALLBACK CountingProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_APP + 9) {
    ++g_received;
    PostQuitMessage(5);
    return 0;
  }
  return DefWindowProcA(h, msg, w, l);
}

TEST(MessageLoop, UnfilteredMessagesAreDispatchedToTheirWindow) {
  DrainQueue();
  g_received = 0;
  WNDCLASSA wc{};
  wc.lpfnWndProc = CountingProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "QuenbyLoopTestWindow";
  RegisterClassA(&wc);
  // A message-only window gets no painting or mouse input that could disturb the run.
  HWND window = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                                wc.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  PostMessageA(window, WM_APP + 9, 0, 0);
  CMessageLoop loop;
  EXPECT_EQ(loop.Run(), 5);
  EXPECT_EQ(g_received, 1);
  DestroyWindow(window);
}

}  // namespace
}  // namespace quenby::winui
