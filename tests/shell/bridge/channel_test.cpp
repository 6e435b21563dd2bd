// The page-channel sender without a display: a recording window layer stands in for the web
// view, and the test thread plays the main thread by draining the loop's queue.
#include "shell/bridge/channel.h"

#include <gtest/gtest.h>

#include <future>

#include "config/context.h"
#include "runtime/thread.h"
#include "shell/state/channel_data.h"
#include "shell/state/shell_manager.h"
#include "tests/common/stub_window_layer.h"

namespace tc {
namespace {

class RecordingLayer : public testing::StubWindowLayer {
public:
    void evaluate_script(const std::string& label, const std::string& script) override {
        scripts.emplace_back(label, script);
    }

    std::vector<std::pair<std::string, std::string>> scripts;
};

struct Fixture {
    std::shared_ptr<LoopQueue> queue = std::make_shared<LoopQueue>([] {});
    std::shared_ptr<RecordingLayer> layer = std::make_shared<RecordingLayer>();
    ShellAppHandle app;

    std::shared_ptr<Webview> webview = std::make_shared<Webview>("main", "main");
    // The document that passes the channels: the one committed in "main".
    ChannelOwner owner;

    Fixture()
        : app(runtime(), make_shell_manager(ShellStateParts{}, generated_context(EmbeddedAssets{})),
              std::make_shared<MainThreadRecord>(0)) {
        app.manage_state(ChannelDataIpcQueue{});
        app.manager().add_webview(webview);
        owner = ChannelOwner{"main", webview->commit_document("http://127.0.0.1/").id};
    }
    RuntimeContext runtime() const {
        RuntimeContext context;
        context.proxy = EventLoopProxy(queue);
        context.windows = layer;
        // Another id than any thread's: no thread here counts as the main thread.
        context.main_thread_runtime_id = ~std::uint64_t{0};
        return context;
    }
    // Runs what reached the main thread so far.
    size_t drain() {
        size_t ran = 0;
        while (auto message = queue->pop()) {
            std::get<LoopTask> (*message)();
            ++ran;
        }
        return ran;
    }
};

TEST(PageChannel, MessagesReachThePageInSendOrderLargeOnesAndBytesParked) {
    Fixture f;
    PageChannel channel(GroupHandle(f.app), f.owner, 7);
    PageChannel copy = channel;
    const std::string large(kChannelInlineLimit + 1, 'x');
    channel.send(JsonValue(1));
    copy.send(JsonValue("two"));
    channel.send(JsonValue(large));
    channel.send(std::vector<std::uint8_t>{0, 1, 255});
    copy.send(JsonValue::object({{"event", "Finished"}}));

    // Everything sent before the main thread's turn rides in one script.
    EXPECT_EQ(f.drain(), 1u);
    ASSERT_EQ(f.layer->scripts.size(), 1u);
    EXPECT_EQ(f.layer->scripts[0].first, "main");
    auto parked = f.app.try_state<ChannelDataIpcQueue>();
    ASSERT_EQ(parked->size(), 2u);
    const std::string& script = f.layer->scripts[0].second;
    const auto first_id = script.find("[1,");
    ASSERT_NE(first_id, std::string::npos) << script;
    // Parked ids are 32 hexadecimal characters, sent as texts.
    const std::string large_id = script.substr(first_id + 4, 32);
    const auto second_id = script.find("[1,", first_id + 1);
    ASSERT_NE(second_id, std::string::npos) << script;
    const std::string bytes_id = script.substr(second_id + 4, 32);
    EXPECT_EQ(script,
              channel_delivery_script(7,
                                      {"[0,1]", "[0,\"two\"]", "[1,\"" + large_id + "\"]",
                                       "[1,\"" + bytes_id + "\"]", "[0,{\"event\":\"Finished\"}]"},
                                      "http://127.0.0.1"));
    const ChannelOwner owner = f.owner;
    EXPECT_FALSE(parked->take(
        large_id, ChannelOwner{"main", owner.document + 1}));  // a later document of the page
    EXPECT_EQ(parked->take(large_id, owner), InvokeBody(JsonValue(large)));
    EXPECT_EQ(parked->take(bytes_id, owner), InvokeBody(std::vector<std::uint8_t>{0, 1, 255}));

    // Later messages make a later script.
    channel.send(JsonValue(3));
    EXPECT_EQ(f.drain(), 1u);
    ASSERT_EQ(f.layer->scripts.size(), 2u);
    EXPECT_EQ(f.layer->scripts[1].second,
              channel_delivery_script(7, {"[0,3]"}, "http://127.0.0.1"));
}

TEST(PageChannel, FlushWaitsUntilThePageRanEverythingSent) {
    Fixture f;
    PageChannel channel(GroupHandle(f.app), f.owner, 9);
    EXPECT_TRUE(channel.flush(std::chrono::milliseconds(0)));  // nothing sent yet
    channel.send(JsonValue("last"));
    EXPECT_FALSE(channel.flush(std::chrono::milliseconds(20)));
    auto waiting =
        std::async(std::launch::async, [&] { return channel.flush(std::chrono::seconds(30)); });
    f.drain();
    EXPECT_TRUE(waiting.get());

    // Without a loop nothing can be delivered: the message is dropped, not waited for.
    f.queue->close();
    channel.send(JsonValue("gone"));
    EXPECT_TRUE(channel.flush(std::chrono::milliseconds(0)));
    EXPECT_TRUE(PageChannel().flush(std::chrono::milliseconds(0)));  // unbound
}

// A channel belongs to the document that passed it: once another document is committed in
// its web view, nothing more reaches the page, also what was sent before and not delivered yet.
TEST(PageChannel, DeliveriesForADocumentThatIsGoneAreDropped) {
    Fixture f;
    PageChannel channel(GroupHandle(f.app), f.owner, 5);
    channel.send(JsonValue("heard"));
    EXPECT_EQ(f.drain(), 1u);
    ASSERT_EQ(f.layer->scripts.size(), 1u);

    channel.send(JsonValue("in flight"));
    f.webview->commit_document("http://127.0.0.2/");
    f.drain();
    channel.send(JsonValue("after"));
    channel.send(std::vector<std::uint8_t>{1, 2});
    channel.send(JsonValue(std::string(kChannelInlineLimit + 1, 'x')));
    f.drain();
    EXPECT_EQ(f.layer->scripts.size(), 1u) << f.layer->scripts.back().second;
    EXPECT_EQ(f.app.try_state<ChannelDataIpcQueue>()->size(), 0u)
        << "payloads parked for a gone document";
    EXPECT_TRUE(channel.flush(std::chrono::milliseconds(0)));

    // A web view that is gone counts as gone too.
    Fixture g;
    PageChannel closed(GroupHandle(g.app), g.owner, 6);
    g.app.manager().forget_window("main");
    g.webview.reset();
    closed.send(JsonValue("nobody"));
    g.drain();
    EXPECT_TRUE(g.layer->scripts.empty());
}

}  // namespace
}  // namespace tc
