// Which downloads a page may start: the decisions behind the GTK layer's download signals, kept
// free of the toolkit so they can be tested as tables. Pages and frames are untrusted: a frame
// saves a file only right after a user action in it (one action, one file), and a response in
// the top frame counts as the top document's only when that document, the user or the shell
// started its navigation. What cannot be attributed is refused. Main thread only.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/url.h"

namespace tc::downloads {

using Clock = std::chrono::steady_clock;

// The origin of an http(s) address, or of the document that made a blob: address. None for any
// other address: an opaque origin never matches.
std::optional<Origin> web_origin(std::string_view uri);

// A user's press or key in one frame, as the shell's own script world in that frame saw it
// (trusted events only; pages cannot make them). `origin` is what the frame's document is.
struct UserAction {
    std::string origin;
    bool top = false;
    Clock::time_point at;
    bool used = false;
};

// The latest user actions of one web view, newest last.
class UserActions {
public:
    // How long after the user let go an action still counts for what a page does with it.
    static constexpr std::chrono::seconds kFresh{2};
    static constexpr std::size_t kKept = 16;

    // A new press or key (a key held down repeats nothing).
    void started(std::string origin, bool top, Clock::time_point now);
    // The same action goes on (the button or key released, the click): it stays fresh longer.
    void continued(std::string_view origin, bool top, Clock::time_point now);
    // The newest action when it was fresh at `when`, used or not.
    const UserAction* latest(Clock::time_point when) const;
    // Marks and answers the newest unused action that was fresh at `when` (the time of the
    // request it allows) and that `accepts` takes: one user action allows one thing. Nothing
    // when there is none.
    std::optional<UserAction> take(Clock::time_point when,
                                   const std::function<bool(const UserAction&)>& accepts);

private:
    std::deque<UserAction> m_actions;
};

// Whether a response becomes a download: only content is saved (error pages and empty answers
// are left to the web view; `status` 0 is a local file's), when it asks to be saved or when the
// web view cannot show its type.
bool saves_response(unsigned status, bool attachment, bool view_shows_type);

// A navigation action of the web view, as its policy decision told it.
struct Navigation {
    std::string uri;
    bool user_gesture = false;
    bool shell = false;  // the shell itself loads this address (its start page)
    // When it started: a user action counts when it was fresh then, however long the response
    // takes.
    Clock::time_point at;
};

class DownloadPolicy {
public:
    static constexpr std::size_t kRemembered = 32;

    // Every navigation action, top frame or not (WebKit does not say which).
    void navigation(Navigation navigation);

    // A response the web view would not show, or that asks to be saved: true when it may be
    // saved (it is then remembered until its download starts). `referrer` is the request's
    // Referer (the document that started the navigation, as far as its policy tells),
    // `top` the address of the document committed in the top frame.
    bool allow_response(const std::string& uri, bool main_frame, std::string_view referrer,
                        std::string_view top, UserActions& actions);

    // A download that started: one of `addresses` (the request's, the response's) is a
    // response allowed above, or it is a link with a download attribute, which the top
    // document may follow itself and a frame only right after a user action in it.
    bool allow_started(const std::vector<std::string>& addresses, std::string_view top,
                       UserActions& actions);

private:
    std::optional<Navigation> take_navigation(const std::string& uri);

    std::deque<Navigation> m_navigations;
    // Responses allowed above, by address, until their download starts.
    std::deque<std::string> m_decided;
};

}  // namespace tc::downloads
