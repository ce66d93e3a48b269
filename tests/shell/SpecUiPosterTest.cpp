/*
 * Checks that events raised on a worker thread reach listeners with UI affinity on the UI thread,
 * in the order they were raised. The poster queues the worker's calls as window messages, and
 * nothing is heard until the test pumps them; an event raised on the UI thread is delivered at
 * once.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecFactory.h"
#include "platform/window/Window.h"
#include "shell/SpecUiPoster.h"

using namespace velmor;

namespace {

class Heard final : public CSpecListener {
public:
    Heard() : CSpecListener(SpecAffinity::Ui) {}
    ~Heard() = default;
    void OnSpecEvent(const CSpecEvent* event) override
    {
        // The thread is stored with the code so the test can tell where each call ran.
        events.emplace_back(event->code, std::this_thread::get_id());
        if (onEvent) onEvent();
    }
    std::vector<std::pair<int32_t, std::thread::id>> events;
    std::function<void()> onEvent;
};

void Pump()
{
    PostedMessage message;
    // The bound ends the loop even if handling a message keeps posting new ones.
    for (int i = 0; i < 1000 && WinMsg_Peek(message, true); ++i) WinMsg_Dispatch(message);
}

}  // namespace

TEST(SpecUiPoster, EventsOfOtherThreadsReachUiListenersOnTheUiThreadInOrder)
{
    ASSERT_TRUE(WinSys_Start());
    {
        CAppSpecPoster poster;
        ASSERT_TRUE(poster.IsOpen());
        SpecListener_SetUiPoster(&poster);
        CSpecEffect* effect = SpecObject_New<CSpecEffect>(nullptr);
        ASSERT_NE(effect, nullptr);
        Heard heard;
        auto dropped = std::make_unique<Heard>();
        ASSERT_TRUE(effect->Subscribe(kSpecEvtGroup, &heard));
        ASSERT_TRUE(effect->Subscribe(kSpecEvtItemRebound, &heard));
        ASSERT_TRUE(effect->Subscribe(kSpecEvtGroup, dropped.get()));

        effect->Notify(kSpecEvtGroup);  // on the UI thread: at once
        ASSERT_EQ(heard.events.size(), 1u);
        std::thread worker([&] {
            // Even steps raise the group event and odd ones the rebound event, so a swap of
            // neighbours would show.
            for (int i = 0; i < 50; ++i) effect->Notify(i % 2 ? kSpecEvtItemRebound : kSpecEvtGroup);
        });
        worker.join();
        EXPECT_EQ(heard.events.size(), 1u);  // nothing ran on the worker
        EXPECT_GT(effect->GetRefCount(), 1);  // the queued calls hold the source

        // A listener that goes before its calls ran hears none of them.
        effect->Unsubscribe(dropped.get());
        dropped.reset();
        Pump();
        ASSERT_EQ(heard.events.size(), 51u);
        for (size_t i = 1; i < heard.events.size(); ++i) {
            // Entry 0 is the direct call, so entry i belongs to worker step i - 1: entry 1 is step
            // 0, a group event.
            EXPECT_EQ(heard.events[i].first, (i - 1) % 2 ? kSpecEvtItemRebound : kSpecEvtGroup) << i;
            EXPECT_EQ(heard.events[i].second, std::this_thread::get_id());
        }
        EXPECT_EQ(effect->GetRefCount(), 1);
        effect->Unsubscribe(&heard);
        effect->Release();
        // The poster is taken out before the block ends and destroys it.
        SpecListener_SetUiPoster(nullptr);
    }
    WinSys_Stop();
}
