// The message ring: what a drain hands out after a given run of posts, the
// ring's closing, and posting from several threads while a drainer runs.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Text.h"
#include "platform/MessageLog.h"

namespace {

std::string Utf8Of(const TLogEntry& entry) { return Utf16ToUtf8(entry.text, LogTextUnits); }

std::u16string Utf16Of(const TLogEntry& entry) { return std::u16string(entry.text); }

// Drains like the status timer, tick after tick, until nothing is pending.
// Returns the number of lines each tick moved; the lines go to shown.
std::vector<int> DrainAll(TLogQueue& queue, std::vector<TLogEntry>& shown)
{
    std::vector<int> sizes;
    std::vector<TLogEntry> tick;
    for (;;) {
        queue.Drain(tick);
        if (tick.empty())
            return sizes;
        sizes.push_back(int(tick.size()));
        shown.insert(shown.end(), tick.begin(), tick.end());
    }
}

std::string Numbered(int i) { return "line " + std::to_string(i); }

std::u16string NumberedShown(int i)
{
    const std::string s = Numbered(i);
    return std::u16string(s.begin(), s.end());
}

std::vector<int> Ticks(int full, int last)
{
    std::vector<int> sizes(full, LogDrainPerTick);
    if (last > 0)
        sizes.push_back(last);
    return sizes;
}

struct TRingCase
{
    const char* name;
    int drainedBefore;  // lines posted and shown earlier: they move the write index
    int posts;  // lines posted between two ticks
    std::string (*text)(int i);  // text of post i
    std::u16string (*shown)(int i);  // the text the ring must hand out for post i
    int firstShown;  // posts before this one are overwritten, never shown
    std::vector<int> tickSizes;  // lines moved by each following tick
};

const TRingCase RingCases[] = {
    {"one line", 0, 1, Numbered, NumberedShown, 0, Ticks(0, 1)},
    {"one tick's worth", 0, 20, Numbered, NumberedShown, 0, Ticks(1, 0)},
    {"twenty-five lines take two ticks", 0, 25, Numbered, NumberedShown, 0, Ticks(1, 5)},
    {"full ring", 0, 512, Numbered, NumberedShown, 0, Ticks(25, 12)},
    // The newest 512 of 600 are kept and shown over 26 ticks; the first 88 are lost.
    {"600 posts between two ticks", 0, 600, Numbered, NumberedShown, 88, Ticks(25, 12)},
    // Write index 18 with 30 pending: the oldest pending entries sit at the
    // end of the ring, the newest at its start.
    {"posts wrapping past the end of the ring", 500, 30, Numbered, NumberedShown, 0, Ticks(1, 10)},
    {"overflow after the write index has wrapped", 500, 700, Numbered, NumberedShown, 188, Ticks(25, 12)},
    {"empty text", 0, 1, [](int) { return std::string(); }, [](int) { return std::u16string(); }, 0, Ticks(0, 1)},
    {"2000 characters keep their first 1023", 0, 1, [](int) { return std::string(2000, 'x'); },
     [](int) { return std::u16string(1023, u'x'); }, 0, Ticks(0, 1)},
    {"exactly 1023 characters are kept whole", 0, 1, [](int) { return std::string(1023, 'y'); },
     [](int) { return std::u16string(1023, u'y'); }, 0, Ticks(0, 1)},
    {"1024 characters lose the last one", 0, 1, [](int) { return std::string(1024, 'z'); },
     [](int) { return std::u16string(1023, u'z'); }, 0, Ticks(0, 1)},
    // The limit counts UTF-16 units, not UTF-8 bytes: each 'ä' is two bytes, one unit.
    {"non-ASCII text is cut by units", 0, 1,
     [](int) {
         std::string s;
         for (int k = 0; k < 2000; ++k)
             s += "\xC3\xA4";
         return s;
     },
     [](int) { return std::u16string(1023, u'\u00E4'); }, 0, Ticks(0, 1)},
    // A character outside the BMP straddling the cut is dropped whole, never
    // stored as half a surrogate pair.
    {"surrogate pair at the cut is not split", 0, 1, [](int) { return std::string(1022, 'a') + "\xF0\x9F\x98\x80"; },
     [](int) { return std::u16string(1022, u'a'); }, 0, Ticks(0, 1)},
    // A file's NUL would end the entry and an escape would garble the box:
    // control characters are shown as \xNN.
    {"control characters are shown escaped", 0, 1,
     [](int) { return std::string("Line 2: \"X\0\x1B[2J\tY\x7F\" is not a number", 35); },
     [](int) { return std::u16string(u"Line 2: \"X\\x00\\x1B[2J\\x09Y\\x7F\" is not a number"); }, 0, Ticks(0, 1)},
    {"an escape that does not fit at the cut is dropped whole", 0, 1,
     [](int) { return std::string(1020, 'a') + "\x01b"; }, [](int) { return std::u16string(1020, u'a'); }, 0,
     Ticks(0, 1)},
};

TEST(LogQueue, DrainsWhatWasPostedOldestFirst)
{
    for (const TRingCase& c : RingCases) {
        SCOPED_TRACE(c.name);
        auto queue = std::make_unique<TLogQueue>();
        for (int i = 0; i < c.drainedBefore; ++i)
            queue->Push("earlier", lkHint, false);
        std::vector<TLogEntry> earlier;
        DrainAll(*queue, earlier);
        ASSERT_EQ(int(earlier.size()), c.drainedBefore);

        for (int i = 0; i < c.posts; ++i)
            queue->Push(c.text(i), TLogKind(i % 3), i % 2 == 1);
        EXPECT_EQ(queue->Pending(), c.posts < LogCapacity ? c.posts : LogCapacity);

        std::vector<TLogEntry> shown;
        EXPECT_EQ(DrainAll(*queue, shown), c.tickSizes);
        EXPECT_EQ(queue->Pending(), 0);
        ASSERT_EQ(int(shown.size()), c.posts - c.firstShown);
        for (int k = 0; k < int(shown.size()); ++k) {
            const int i = c.firstShown + k;
            ASSERT_EQ(Utf16Of(shown[k]), c.shown(i)) << "post " << i;
            EXPECT_EQ(shown[k].kind, i % 3) << "post " << i;
            EXPECT_EQ(shown[k].attention, i % 2) << "post " << i;
            if (k > 0) {
                EXPECT_GE(shown[k].time, shown[k - 1].time) << "post " << i;
            }
        }
    }
}

TEST(LogQueue, DrainWithoutRoomTakesNothing)
{
    auto queue = std::make_unique<TLogQueue>();
    queue->Push("waiting", lkInformation, false);
    std::vector<TLogEntry> out;
    queue->Drain(out, 0);
    queue->Drain(out, -5);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(queue->Pending(), 1);
}

TEST(LogQueue, ClearForgetsWaitingLines)
{
    auto queue = std::make_unique<TLogQueue>();
    for (int i = 0; i < 30; ++i)
        queue->Push(Numbered(i), lkInformation, false);
    queue->Clear();
    EXPECT_EQ(queue->Pending(), 0);
    queue->Push("after", lkError, true);
    std::vector<TLogEntry> out;
    queue->Drain(out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(Utf8Of(out[0]), "after");
}

TEST(LogQueue, ClosedRingDropsLines)
{
    auto queue = std::make_unique<TLogQueue>();
    queue->Push("before closing", lkInformation, false);
    queue->SetOpen(false);
    queue->Push("while closed", lkError, true);
    EXPECT_EQ(queue->Pending(), 1);
    queue->SetOpen(true);
    queue->Push("reopened", lkHint, false);
    std::vector<TLogEntry> out;
    queue->Drain(out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(Utf8Of(out[0]), "before closing");
    EXPECT_EQ(Utf8Of(out[1]), "reopened");
}

// The main ring stays the same live object for the whole process and starts
// closed: lines posted before the main window opens it, or after its
// destruction closed it, are dropped, never written into freed memory.
TEST(LogQueue, MainRingIsClosedUntilOpenedAndStaysAlive)
{
    TLogQueue& ring = MainLogQueue();
    EXPECT_EQ(&ring, &MainLogQueue());
    ring.SetOpen(false);
    ring.Clear();
    AddLogMessage("no window yet");
    EXPECT_EQ(ring.Pending(), 0);

    ring.SetOpen(true);
    AddLogMessage("shown", lkError, true);
    ring.SetOpen(false);
    AddLogMessage("window destroyed");

    std::vector<TLogEntry> out;
    ring.Drain(out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(Utf8Of(out[0]), "shown");
    EXPECT_EQ(out[0].kind, lkError);
    EXPECT_EQ(out[0].attention, 1);
}

// A worker keeps posting while the GUI closes the ring: once SetOpen(false)
// has returned, no later post gets in.
TEST(LogQueue, ClosingStopsAWorkerThatKeepsPosting)
{
    TLogQueue& ring = MainLogQueue();
    ring.Clear();
    ring.SetOpen(true);
    std::atomic<bool> stop{false};
    std::atomic<int> posted{0};
    std::thread worker([&] {
        while (!stop.load()) {
            AddLogMessage("worker line", lkHint);
            posted.fetch_add(1);
        }
    });
    while (posted.load() < 50)
        std::this_thread::yield();
    ring.SetOpen(false);
    const int pendingAtClose = ring.Pending();
    const int postedAtClose = posted.load();
    while (posted.load() < postedAtClose + 50)
        std::this_thread::yield();
    EXPECT_EQ(ring.Pending(), pendingAtClose);
    stop.store(true);
    worker.join();
    EXPECT_EQ(ring.Pending(), pendingAtClose);
    ring.Clear();
}

// Several threads post while one drains. Every line handed out must be whole
// (its text matches the one posted, with the posting thread's kind and
// attention) and each thread's lines must come out in the order it posted
// them. Overflow may lose lines, never reorder or tear them.
TEST(LogQueue, ThreadsPostingWhileDrainingKeepLinesWholeAndOrdered)
{
    constexpr int Posters = 4;
    constexpr int PostsPerThread = 1500;
    auto queue = std::make_unique<TLogQueue>();

    // "t<thread> <sequence> " and then a filler whose letter and length both
    // follow from the two numbers, so a torn or mixed entry cannot pass.
    auto textOf = [](int thread, int seq) {
        std::string s = "t" + std::to_string(thread) + " " + std::to_string(seq) + " ";
        s.append(std::size_t(1 + (seq * 7 + thread * 13) % 300), char('a' + (seq + thread) % 26));
        return s;
    };

    std::atomic<int> running{Posters};
    std::vector<std::thread> posters;
    for (int t = 0; t < Posters; ++t) {
        posters.emplace_back([&, t] {
            for (int seq = 0; seq < PostsPerThread; ++seq)
                queue->Push(textOf(t, seq), TLogKind(t % 3), t % 2 == 1);
            running.fetch_sub(1);
        });
    }

    std::vector<TLogEntry> shown;
    std::vector<TLogEntry> tick;
    for (;;) {
        const bool postersDone = running.load() == 0;
        queue->Drain(tick);
        shown.insert(shown.end(), tick.begin(), tick.end());
        if (postersDone && tick.empty())
            break;
        if (tick.empty())
            std::this_thread::yield();
    }
    for (std::thread& poster : posters)
        poster.join();

    EXPECT_LE(shown.size(), std::size_t(Posters * PostsPerThread));
    EXPECT_GE(shown.size(), std::size_t(LogCapacity));
    std::vector<int> lastSeq(Posters, -1);
    for (const TLogEntry& entry : shown) {
        const std::string text = Utf8Of(entry);
        int thread = -1;
        int seq = -1;
        ASSERT_EQ(std::sscanf(text.c_str(), "t%d %d ", &thread, &seq), 2) << text;
        ASSERT_GE(thread, 0);
        ASSERT_LT(thread, Posters);
        ASSERT_EQ(text, textOf(thread, seq));
        EXPECT_EQ(entry.kind, thread % 3);
        EXPECT_EQ(entry.attention, thread % 2);
        ASSERT_GT(seq, lastSeq[thread]) << "thread " << thread << " out of order";
        lastSeq[thread] = seq;
    }
    // The newest 512 posts can never be overwritten, so all of them are shown,
    // the last line of the thread that finished last among them.
    int finals = 0;
    for (int t = 0; t < Posters; ++t)
        finals += lastSeq[t] == PostsPerThread - 1 ? 1 : 0;
    EXPECT_GE(finals, 1);
}

}  // namespace
