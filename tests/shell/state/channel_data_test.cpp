#include "shell/state/channel_data.h"

#include <gtest/gtest.h>

#include <set>

namespace tc {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ChannelDataIpcQueue, HandsEachPayloadOverOnceToItsOwner) {
    ChannelDataIpcQueue queue;
    ChannelDataIpcQueue shared = queue;  // copies share one table
    const ChannelOwner main{"main", 7};
    ChannelPayloadId a = queue.park(JsonValue("first"), main);
    ChannelPayloadId b = shared.park(Bytes{1, 2, 3}, main);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(queue.size(), 2u);

    // Another web view, or a later document of the same one, finds nothing, and the
    // payload stays for its owner.
    static const ChannelOwner strangers[] = {{"other", 7}, {"main", 8}, {"", 0}};
    for (const auto& stranger : strangers) {
        EXPECT_FALSE(queue.take(a, stranger).has_value())
            << stranger.webview_label << stranger.document;
    }
    EXPECT_FALSE(queue.take("not-an-id", main).has_value());

    EXPECT_EQ(std::get<JsonValue>(*shared.take(a, main)), JsonValue("first"));
    EXPECT_FALSE(queue.take(a, main).has_value());
    EXPECT_EQ(std::get<Bytes>(*queue.take(b, main)), (Bytes{1, 2, 3}));
    EXPECT_EQ(queue.size(), 0u);
}

TEST(ChannelDataIpcQueue, IdsAreRandomNotSequential) {
    ChannelDataIpcQueue queue;
    std::set<ChannelPayloadId> ids;
    for (int i = 0; i < 64; ++i) ids.insert(queue.park(JsonValue(i), {"main", 1}));
    EXPECT_EQ(ids.size(), 64u);
    // Neighbouring ids share no long prefix (a counter would differ in the last digits only).
    auto first = queue.park(JsonValue(1), {"main", 1});
    auto second = queue.park(JsonValue(2), {"main", 1});
    EXPECT_NE(first.substr(0, 16), second.substr(0, 16));
}

TEST(ChannelDataIpcQueue, ForgetsOldPayloadsAndThoseOfEarlierDocuments) {
    auto now = std::chrono::steady_clock::time_point{};
    ChannelDataIpcQueue queue(std::chrono::seconds(60), [&] { return now; });
    ChannelPayloadId old_one = queue.park(JsonValue("old"), {"main", 1});
    now += std::chrono::seconds(45);
    ChannelPayloadId newer = queue.park(JsonValue("newer"), {"main", 1});
    now += std::chrono::seconds(30);  // the first is 75 s old, the second 30 s
    EXPECT_FALSE(queue.take(old_one, {"main", 1}).has_value());
    EXPECT_EQ(queue.size(), 1u);

    ChannelPayloadId other_view = queue.park(JsonValue("x"), {"other", 1});
    queue.forget_other_documents("main", 2);
    EXPECT_FALSE(queue.take(newer, {"main", 1}).has_value());
    EXPECT_TRUE(queue.take(other_view, {"other", 1}).has_value());
    EXPECT_EQ(queue.size(), 0u);
}

}  // namespace
}  // namespace tc
