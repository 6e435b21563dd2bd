#include "shell/state/channel_data.h"

#include <gtest/gtest.h>

namespace tc {
namespace {

TEST(ChannelDataIpcQueue, HandsEachPayloadOverOnce) {
    ChannelDataIpcQueue queue;
    ChannelDataIpcQueue shared = queue;  // copies share one table
    std::uint32_t a = queue.park(JsonValue("first"));
    std::uint32_t b = shared.park(std::vector<std::uint8_t>{1, 2, 3});
    EXPECT_NE(a, b);
    EXPECT_EQ(queue.size(), 2u);
    EXPECT_EQ(std::get<JsonValue>(*shared.take(a)), JsonValue("first"));
    EXPECT_FALSE(queue.take(a).has_value());
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(*queue.take(b)), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(queue.size(), 0u);
}

}  // namespace
}  // namespace tc
