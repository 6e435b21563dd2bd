/*
 * Tests when DownloadPolicy lets a download through, and when saves_response turns a response into
 * a download. Each case records presses in UserActions first. It then tells the policy about a
 * navigation with its URI, gesture flag, shell flag and start time. Only after that does it ask
 * allow_response (with the main-frame flag and Referer) or allow_started (with the URI alone),
 * both given the top document's URL and the actions. The expected answers show three rules: a
 * frame's download needs a gesture plus a fresh press in that frame's origin, one press is used up
 * by one download, and freshness is judged at the navigation's start time.
 */
#include "shell/downloads/download_policy.h"

#include <gtest/gtest.h>

namespace tc::downloads {
namespace {

using namespace std::chrono_literals;

const std::string kTop = "http://127.0.0.1:8000/app.html";
const std::string kHosted = "http://127.0.0.1:8000";
const std::string kOther = "http://127.0.0.2:9000";
// One hour past the clock's epoch, so times such as kNow - 3s stay after it; every test measures
// its presses and navigations from here.
const Clock::time_point kNow = Clock::time_point() + 1h;

// Who acted last before the download, and how long ago.
enum class Acted { Nobody, InTop, InFrame, InOtherFrame, InFrameLongAgo };

// Presses land 100 ms before kNow, or 3 s before for InFrameLongAgo, which the cases expect to be
// stale; the boolean is true only for the press in the top document's origin.
void act(UserActions& actions, Acted acted) {
    switch (acted) {
    case Acted::Nobody:
        break;
    case Acted::InTop:
        actions.started(kHosted, true, kNow - 100ms);
        break;
    case Acted::InFrame:
        actions.started(kOther, false, kNow - 100ms);
        break;
    case Acted::InOtherFrame:
        actions.started("http://127.0.0.3:7000", false, kNow - 100ms);
        break;
    case Acted::InFrameLongAgo:
        actions.started(kOther, false, kNow - 3s);
        break;
    }
}

// Referrers of the top document's origin pass without any action, and so does the shell's own
// navigation. A frame's navigation needs a gesture and a recent press in that same frame's origin.
// An empty Referer passes only with the shell flag or a top-document press.
TEST(DownloadPolicy, ResponsesAreSavedOnlyForWhoStartedTheirNavigation) {
    static const struct {
        const char* name;
        bool main_frame;
        std::string referrer;
        bool user_gesture;
        bool shell;
        Acted acted;
        bool allowed;
    } cases[] = {
        {"top document's own script", true, kTop, false, false, Acted::Nobody, true},
        {"a same-origin frame's script", true, kHosted + "/frame.html", false, false, Acted::Nobody,
         true},
        {"the shell's start page", true, "", false, true, Acted::Nobody, true},
        {"a frame's top navigation, no action", true, kOther + "/", false, false, Acted::Nobody,
         false},
        {"a frame's top navigation, its press 3 s earlier", true, kOther + "/", true, false,
         Acted::InFrameLongAgo, false},
        {"a frame's top navigation, no Referer", true, "", false, false, Acted::Nobody, false},
        {"a frame's top navigation right after a press in it", true, kOther + "/", true, false,
         Acted::InFrame, true},
        {"a frame's top navigation after a press in another frame", true, kOther + "/", true, false,
         Acted::InOtherFrame, false},
        {"the user's click in a top document that sends no Referer", true, "", true, false,
         Acted::InTop, true},
        {"a frame's own response, no gesture", false, kOther + "/f.html", false, false,
         Acted::InFrame, false},
        {"a frame's own response after a press in it", false, kOther + "/f.html", true, false,
         Acted::InFrame, true},
        {"a frame's own response after a press in the top", false, kOther + "/f.html", true, false,
         Acted::InTop, false},
        {"a frame the top document loads after a click in it", false, kTop, true, false,
         Acted::InTop, true},
        {"a frame the top document loads with no action", false, kTop, false, false, Acted::Nobody,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh policy and action list per case, so a press used up or a navigation recorded by
        // one case cannot change the next.
        DownloadPolicy policy;
        UserActions actions;
        act(actions, c.acted);
        const std::string uri = kOther + "/export.csv";
        // The navigation is recorded before the response is judged; without it the download
        // belongs to nobody and is refused, as the end of the download-attribute test shows.
        policy.navigation({uri, c.user_gesture, c.shell, kNow});
        EXPECT_EQ(policy.allow_response(uri, c.main_frame, c.referrer, kTop, actions), c.allowed);
        // An allowed response's download starts; nothing else does.
        EXPECT_EQ(policy.allow_started({uri}, kTop, actions), c.allowed);
    }
}

TEST(DownloadPolicy, OneUserActionAllowsOneFrameDownload) {
    DownloadPolicy policy;
    UserActions actions;
    // Press and release 100 ms apart are one action, so the six downloads below share a single
    // allowance.
    actions.started(kOther, false, kNow - 200ms);
    actions.continued(kOther, false, kNow - 100ms);  // the release: the same action
    int allowed = 0;
    for (int i = 0; i < 6; ++i) {
        // Each blob URI differs, so six separate navigations are recorded; the limit of one comes
        // from the action, not from a repeated URI.
        const std::string uri = "blob:" + kOther + "/" + std::to_string(i);
        policy.navigation({uri, true, false, kNow});
        allowed += policy.allow_started({uri}, kTop, actions) ? 1 : 0;
    }
    EXPECT_EQ(allowed, 1);
    // A new press allows one more; a top navigation of the frame counts the same.
    actions.started(kOther, false, kNow);
    policy.navigation({kOther + "/a.csv", true, false, kNow});
    policy.navigation({kOther + "/b.csv", true, false, kNow});
    EXPECT_TRUE(policy.allow_response(kOther + "/a.csv", true, kOther + "/", kTop, actions));
    EXPECT_FALSE(policy.allow_response(kOther + "/b.csv", true, kOther + "/", kTop, actions));
}

// A response may come long after its navigation started: the action counts as it stood then.
TEST(DownloadPolicy, AnActionCountsAsItWasWhenTheNavigationStarted) {
    DownloadPolicy policy;
    UserActions actions;
    // The press is 100 ms before the first navigation but 3.1 s before the late one, so only the
    // earlier navigation counts it, although both responses are judged at the same moment.
    actions.started(kOther, false, kNow - 100ms);
    const std::string uri = kOther + "/slow.csv";
    policy.navigation({uri, true, false, kNow});
    policy.navigation({uri + "?late", true, false, kNow + 3s});
    EXPECT_FALSE(policy.allow_response(uri + "?late", false, kOther + "/f.html", kTop, actions));
    EXPECT_TRUE(policy.allow_response(uri, false, kOther + "/f.html", kTop, actions));
}

// URIs of the top document's origin, blob or plain, pass with no gesture. A frame's blob or a
// data: URI needs a gesture and a press in the frame's origin; a press in the top document does
// not count for a data: URI.
TEST(DownloadPolicy, LinksWithADownloadAttributeOfTheTopDocumentNeedNoAction) {
    static const struct {
        const char* uri;
        bool user_gesture;
        Acted acted;
        bool allowed;
    } cases[] = {
        {"blob:http://127.0.0.1:8000/1", false, Acted::Nobody, true},
        {"http://127.0.0.1:8000/report.csv", false, Acted::Nobody, true},
        {"blob:http://127.0.0.2:9000/1", false, Acted::InFrame, false},
        {"blob:http://127.0.0.2:9000/1", true, Acted::InFrame, true},
        {"blob:http://127.0.0.2:9000/1", true, Acted::InOtherFrame, false},
        {"data:text/csv,a", true, Acted::InFrame, true},
        {"data:text/csv,a", true, Acted::InTop, false},
        {"data:text/csv,a", false, Acted::Nobody, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        DownloadPolicy policy;
        UserActions actions;
        act(actions, c.acted);
        policy.navigation({c.uri, c.user_gesture, false, kNow});
        EXPECT_EQ(policy.allow_started({c.uri}, kTop, actions), c.allowed);
    }
    // Without a navigation of its own a download is nobody's.
    DownloadPolicy policy;
    UserActions actions;
    act(actions, Acted::InFrame);
    // No navigation was recorded for this URI, so even a fresh press in the frame's origin is not
    // enough.
    EXPECT_FALSE(policy.allow_started({"blob:http://127.0.0.2:9000/2"}, kTop, actions));
}

// latest returns nullptr with no press or only a stale one, as at 2500 ms, and a release refreshes
// the action, so 500 ms after it counts as fresh. take hands out a matching fresh action at most
// once, while latest keeps returning the used one.
TEST(UserActions, ActionsGoStaleAndAreUsedOnce) {
    UserActions actions;
    EXPECT_EQ(actions.latest(kNow), nullptr);
    actions.started(kOther, false, kNow - 2500ms);
    EXPECT_EQ(actions.latest(kNow), nullptr);
    // Held down long, then released: fresh from the release on.
    actions.continued(kOther, false, kNow - 500ms);
    ASSERT_NE(actions.latest(kNow), nullptr);
    // Matches every action, so the checks below depend only on freshness and earlier use.
    const auto any = [](const UserAction&) { return true; };
    EXPECT_TRUE(actions.take(kNow, any));
    EXPECT_FALSE(actions.take(kNow, any));
    EXPECT_NE(actions.latest(kNow), nullptr);  // used, still the latest
    // A release in another frame does not refresh this one.
    actions.started(kHosted, true, kNow - 1900ms);
    actions.continued(kOther, false, kNow);
    // At kNow + 200ms the top press is 2100 ms old and the frame's action is already used, so
    // nothing is left to take.
    EXPECT_FALSE(actions.take(kNow + 200ms, any));
}

// Statuses 200 to 299, and 0 for a local file, may be saved; 204 and 205 carry no content, and any
// other status is shown. Among the savable ones, a response is saved when it is an attachment or
// the view cannot show its type.
TEST(DownloadPolicy, ResponsesAreSavedWhenTheyAreContentThatAsksOrCannotBeShown) {
    static const struct {
        unsigned status;
        bool attachment;
        bool view_shows_type;
        bool saved;
    } cases[] = {
        {200, true, true, true},     // asks to be saved
        {200, false, false, true},   // a type the view cannot show
        {200, false, true, false},   // the view shows it
        {0, false, false, true},     // a local file has no status
        {206, true, true, true},     // still content
        {299, false, false, true},   //
        {204, true, false, false},   // no content
        {205, true, false, false},   //
        {199, true, false, false},   // not an answer of content
        {300, true, false, false},   //
        {404, true, false, false},   // an error page is shown, not saved
        {500, false, false, false},  //
    };
    for (const auto& c : cases) {
        EXPECT_EQ(saves_response(c.status, c.attachment, c.view_shows_type), c.saved)
            << c.status << " attachment " << c.attachment << " shown " << c.view_shows_type;
    }
}

}  // namespace
}  // namespace tc::downloads
