#include "shell/downloads/download_policy.h"

#include <algorithm>

namespace tc::downloads {

std::optional<Origin> web_origin(std::string_view uri) {
    auto url = parse_url(uri);
    if (!url) return std::nullopt;
    Origin origin = url->origin();
    if (origin.opaque || (origin.scheme != "http" && origin.scheme != "https")) return std::nullopt;
    return origin;
}

bool saves_response(unsigned status, bool attachment, bool view_shows_type) {
    const bool content =
        status == 0 || (status >= 200 && status < 300 && status != 204 && status != 205);
    return content && (attachment || !view_shows_type);
}

void UserActions::started(std::string origin, bool top, Clock::time_point now) {
    m_actions.push_back(UserAction{std::move(origin), top, now, false});
    if (m_actions.size() > kKept) m_actions.pop_front();
}

void UserActions::continued(std::string_view origin, bool top, Clock::time_point now) {
    if (m_actions.empty()) return;
    UserAction& last = m_actions.back();
    if (last.origin == origin && last.top == top) last.at = now;
}

namespace {

// The engine may report a request a moment before the action that allowed it: fresh is
// within kFresh either way.
bool fresh_at(const UserAction& action, Clock::time_point when) {
    return when - action.at < UserActions::kFresh && action.at - when < UserActions::kFresh;
}

}  // namespace

const UserAction* UserActions::latest(Clock::time_point when) const {
    for (auto it = m_actions.rbegin(); it != m_actions.rend(); ++it) {
        if (fresh_at(*it, when)) return &*it;
        if (it->at < when) break;
    }
    return nullptr;
}

std::optional<UserAction> UserActions::take(Clock::time_point when,
                                            const std::function<bool(const UserAction&)>& accepts) {
    for (auto it = m_actions.rbegin(); it != m_actions.rend(); ++it) {
        if (!fresh_at(*it, when)) {
            if (it->at < when) break;
            continue;
        }
        if (it->used || !accepts(*it)) continue;
        it->used = true;
        return *it;
    }
    return std::nullopt;
}

void DownloadPolicy::navigation(Navigation navigation) {
    m_navigations.push_back(std::move(navigation));
    if (m_navigations.size() > kRemembered) m_navigations.pop_front();
}

std::optional<Navigation> DownloadPolicy::take_navigation(const std::string& uri) {
    for (auto it = m_navigations.rbegin(); it != m_navigations.rend(); ++it) {
        if (it->uri != uri) continue;
        Navigation found = std::move(*it);
        m_navigations.erase(std::next(it).base());
        return found;
    }
    return std::nullopt;
}

namespace {

// An action in a frame of `origin` (any frame when the origin is unknown).
auto in_frame_of(const std::optional<Origin>& origin) {
    return [serialized = origin ? origin->serialize() : std::string()](const UserAction& action) {
        return !action.top && (serialized.empty() || action.origin == serialized);
    };
}

}  // namespace

bool DownloadPolicy::allow_response(const std::string& uri, bool main_frame,
                                    std::string_view referrer, std::string_view top,
                                    UserActions& actions) {
    const std::optional<Navigation> navigation = take_navigation(uri);
    const Clock::time_point when = navigation ? navigation->at : Clock::time_point();
    const auto top_origin = web_origin(top);
    const auto started_by = web_origin(referrer);
    const bool by_top_document = top_origin && started_by == top_origin;
    bool allowed = false;
    if (main_frame) {
        // The top document's own script, link or form, or the shell's start page.
        allowed = (navigation && navigation->shell) || by_top_document;
        if (!allowed && navigation && navigation->user_gesture) {
            // The user acted in the top document; else a frame's top navigation, which uses
            // up that frame's action.
            const UserAction* latest = actions.latest(when);
            allowed = (latest && latest->top) || actions.take(when, in_frame_of(started_by));
        }
    } else if (navigation && navigation->user_gesture) {
        // A frame's response, even one the top document sent there: one action, one file.
        allowed = by_top_document
                      ? actions.take(when, [](const UserAction&) { return true; }).has_value()
                      : actions.take(when, in_frame_of(started_by)).has_value();
    }
    if (allowed) {
        m_decided.push_back(uri);
        if (m_decided.size() > kRemembered) m_decided.pop_front();
    }
    return allowed;
}

bool DownloadPolicy::allow_started(const std::vector<std::string>& addresses, std::string_view top,
                                   UserActions& actions) {
    for (const auto& address : addresses) {
        if (auto it = std::find(m_decided.begin(), m_decided.end(), address);
            it != m_decided.end()) {
            m_decided.erase(it);
            return true;
        }
    }
    if (addresses.empty()) return false;
    const std::string& uri = addresses.front();
    const std::optional<Navigation> navigation = take_navigation(uri);
    // Such links only save what their own document's origin serves or made: the top document's.
    const auto origin = web_origin(uri);
    const auto top_origin = web_origin(top);
    if (origin && origin == top_origin) return true;
    return navigation && navigation->user_gesture &&
           actions.take(navigation->at, in_frame_of(origin)).has_value();
}

}  // namespace tc::downloads
