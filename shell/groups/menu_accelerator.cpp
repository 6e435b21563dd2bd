/*
 * Turns accelerator text into an Accelerator in one pass over its `+`-separated parts. Each part
 * is trimmed of spaces, lowercased, tried first as a modifier (its bit is ORed in) and then as a
 * key (its X keysym is stored). modifier_of and keysym_of both answer 0 for a word they do not
 * know, and parse_accelerator takes that 0 as "no match". Exactly one key is allowed and it must
 * come last. Every failure gives a message that quotes the whole text.
 */
#include "shell/groups/menu_accelerator.h"

#include <fmt/format.h>

#include <string>

#include "support/ascii.h"

namespace tc {

namespace {

// Only spaces are stripped, so a tab stays in the part and makes it unknown.
std::string_view trim(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// Several spellings share one bit, so "Ctrl+Control+A" just sets the control bit twice. A 0 answer
// means the word is not a modifier.
std::uint32_t modifier_of(const std::string& token) {
    static const struct {
        const char* name;
        std::uint32_t bit;
    } modifiers[] = {
        {"cmdorctrl", kModifierControl},
        {"commandorcontrol", kModifierControl},
        {"cmdorcontrol", kModifierControl},
        {"commandorctrl", kModifierControl},
        {"ctrl", kModifierControl},
        {"control", kModifierControl},
        {"shift", kModifierShift},
        {"alt", kModifierAlt},
        {"option", kModifierAlt},
        {"super", kModifierSuper},
        {"cmd", kModifierSuper},
        {"command", kModifierSuper},
        {"meta", kModifierSuper},
    };
    // The match is exact on the already lowercased token.
    for (const auto& m : modifiers) {
        if (token == m.name) return m.bit;
    }
    return 0;
}

// X keysyms (the values of the X protocol's keysym table).
std::uint32_t keysym_of(const std::string& token) {
    // A single character: a letter or digit gives its lowercase ASCII code ("A" gives 'a'), a
    // listed punctuation mark gives its own code, and any other character gives 0.
    if (token.size() == 1) {
        const char c = token[0];
        if (is_ascii_alphanumeric(c)) return static_cast<std::uint32_t>(ascii_lower(c));
        static const char punctuation[] = "-=,./;'[]\\`+";
        for (const char* p = punctuation; *p; ++p) {
            if (*p == c) return static_cast<std::uint32_t>(c);
        }
        return 0;
    }
    // Function keys are "f" plus one or two digits. "f1" gives 0xffbe, and "f12" gives 0xffbe + 11
    // = 0xffc9. "f0", "f25" and "f05" (with a leading zero) give 0. A lone "f" was already taken
    // above as a letter.
    if (token[0] == 'f' && token.size() <= 3) {
        int n = 0;
        for (std::size_t i = 1; i < token.size(); ++i) {
            if (!is_ascii_digit(token[i])) return 0;
            n = n * 10 + (token[i] - '0');
        }
        if (n >= 1 && n <= 24 && token[1] != '0')
            return 0xffbeu + static_cast<std::uint32_t>(n - 1);
        return 0;
    }
    // Punctuation also has names here, and a name gives the same code as its character: "plus" and
    // "+" both give '+'.
    static const struct {
        const char* name;
        std::uint32_t keysym;
    } named[] = {
        {"enter", 0xff0d},     {"return", 0xff0d},     {"tab", 0xff09},      {"space", 0x20},
        {"backspace", 0xff08}, {"delete", 0xffff},     {"del", 0xffff},      {"insert", 0xff63},
        {"escape", 0xff1b},    {"esc", 0xff1b},        {"home", 0xff50},     {"end", 0xff57},
        {"pageup", 0xff55},    {"pagedown", 0xff56},   {"up", 0xff52},       {"down", 0xff54},
        {"left", 0xff51},      {"right", 0xff53},      {"arrowup", 0xff52},  {"arrowdown", 0xff54},
        {"arrowleft", 0xff51}, {"arrowright", 0xff53}, {"plus", '+'},        {"minus", '-'},
        {"equal", '='},        {"comma", ','},         {"period", '.'},      {"slash", '/'},
        {"semicolon", ';'},    {"quote", '\''},        {"bracketleft", '['}, {"bracketright", ']'},
        {"backslash", '\\'},   {"backquote", '`'},
    };
    for (const auto& k : named) {
        if (token == k.name) return k.keysym;
    }
    return 0;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
    // Every error quotes the whole text as the page sent it.
    const auto fail = [&](std::string_view why) {
        return make_error(fmt::format("invalid accelerator `{}`: {}", text, why));
    };
    Accelerator accelerator;
    bool have_key = false;
    std::string_view rest = text;
    while (true) {
        // "+" as the last token is the plus key ("Ctrl++").
        std::size_t cut = rest.find('+');
        // A lone "+" left after a cut is the plus key: in "Ctrl++" the first cut leaves "+", which
        // is then taken whole. "+a" still cuts at 0 and fails as an empty part.
        if (cut == 0 && rest.size() == 1) cut = std::string_view::npos;
        const std::string token = ascii_lowercase(trim(rest.substr(0, cut)));
        // "Ctrl+" ends in an empty part and fails here; this check runs before the rule that the
        // key comes last.
        if (token.empty()) return fail("empty part");
        // Any part after the key fails, so "A+Ctrl" is refused.
        if (have_key) return fail("a key may only come last");
        if (std::uint32_t bit = modifier_of(token)) {
            accelerator.modifiers |= bit;
        } else if (std::uint32_t keysym = keysym_of(token)) {
            accelerator.keysym = keysym;
            have_key = true;
        } else {
            // The message names the unknown part in the case the page wrote it.
            return fail(fmt::format("unknown key `{}`", trim(rest.substr(0, cut))));
        }
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    // Modifiers alone, as in "Ctrl+Shift", fail here.
    if (!have_key) return fail("no key");
    return accelerator;
}

}  // namespace tc
