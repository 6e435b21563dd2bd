// The window, webview, path, image and resources command bodies end to end: the real
// program under a private Xvfb with real WebKitGTK, one page that calls every granted
// command of these groups (and one bad call per group or more), and a table that judges
// each answer as the page saw it. Runs at scale factors 1 and 2, so the physical-pixel
// answers are checked against GDK's application pixels.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "tests/common/child_process.h"
#include "tests/gui/bridge_pages.h"
#include "tests/gui/loopback_server.h"
#include "tests/gui/program_fixture.h"

namespace tc::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Time limit in milliseconds, both for the page's single report to arrive and for the program to
// exit after SIGTERM.
constexpr int kPatienceMs = 60000;
// Name that the program places under each XDG root for its own config, data and cache, as the
// resolve_directory rows expect it.
constexpr const char* kIdentifier = "com.tallowcrest.desktop";

// A 2 x 2 ICO holding a 32-bit bitmap (rows bottom-up, BGRA) whose pixels are kRgba.
const std::vector<int> kIco = {0,   0,   1, 0,   1,  0,   2, 2, 0,   0, 1, 0, 32, 0,  64, 0,   0, 0,
                               22,  0,   0, 0,   40, 0,   0, 0, 2,   0, 0, 0, 4,  0,  0,  0,   1, 0,
                               32,  0,   0, 0,   0,  0,   0, 0, 0,   0, 0, 0, 0,  0,  0,  0,   0, 0,
                               0,   0,   0, 0,   0,  0,   0, 0, 255, 0, 0, 0, 30, 20, 10, 255, 0, 0,
                               255, 255, 0, 255, 0,  128, 0, 0, 0,   0, 0, 0, 0,  0};
// Sixteen values, four per pixel of a 2 x 2 image, as the width x height x 4 rule in the
// wrong-length row requires. The page passes them to image|new, and they are also the bytes
// expected back from rgba for both that image and the decoded ICO.
const Json kRgba = Json::array({255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 255});

// Reads the file as raw bytes so the PNG is served unchanged; a file that cannot be opened gives
// an empty string.
std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Shape of a position answer: an object with exactly two keys, x and y, both integers and possibly
// negative. Any extra key fails the size check.
bool is_position(const Json& v) {
    return v.is_object() && v.size() == 2 && v["x"].is_number_integer() &&
           v["y"].is_number_integer();
}
// Width and height must be unsigned. nlohmann stores every non-negative integer it parses as
// unsigned, so this rejects only negative or non-integer sizes.
bool is_size(const Json& v) {
    return v.is_object() && v.size() == 2 && v["width"].is_number_unsigned() &&
           v["height"].is_number_unsigned();
}
// A monitor has exactly five keys. Its name may be null, its workArea nests a position and a size
// checked by the same helpers, and scaleFactor may be any number, integer or fractional.
bool is_monitor(const Json& v) {
    return v.is_object() && v.size() == 5 && (v["name"].is_string() || v["name"].is_null()) &&
           is_size(v["size"]) && is_position(v["position"]) && v["workArea"].is_object() &&
           is_position(v["workArea"]["position"]) && is_size(v["workArea"]["size"]) &&
           v["scaleFactor"].is_number();
}

// One page call: `args` is a JavaScript expression; `bind` names a constant that later
// calls can use (the answer's value).
struct Row {
    // Name under which the page stores the outcome and under which the judging loop looks it up.
    // Two rows with the same key would overwrite each other's result.
    std::string key;
    // Passed to invoke as is; the judging loop counts it as answered only when this row's outcome
    // is ok.
    std::string cmd;
    // Pasted verbatim into the generated script, so it may name the page's constants rgba, png and
    // ico, or a constant that an earlier row bound.
    std::string args;
    // Judges the whole {ok, value} outcome that the page recorded, not just the value.
    std::function<bool(const Json& outcome)> check;
    // When not empty, the call line becomes a const declaration holding call's return value. On
    // failure that value is the error text, so later rows then pass a string.
    std::string bind = {};
};

// Passes only an ok outcome whose value equals expected under JSON equality; expected is captured
// by value so the closure keeps its own copy.
std::function<bool(const Json&)> answers(Json expected) {
    return [expected](const Json& o) { return o["ok"] == true && o["value"] == expected; };
}
// Checks ok first, so a rejected call never reaches the shape test and its error string is never
// mistaken for an answer.
std::function<bool(const Json&)> answers_that(std::function<bool(const Json&)> test) {
    return [test](const Json& o) { return o["ok"] == true && test(o["value"]); };
}
// Exact match on the error text as the page turned it into a string.
std::function<bool(const Json&)> rejects(std::string text) {
    return [text](const Json& o) { return o["ok"] == false && o["value"] == text; };
}
// rfind with position 0 can only match at the start, which makes it a prefix test. It is used
// where the tail varies, such as the id after "no resource with id " or the decoder's detail after
// "invalid PNG: ".
std::function<bool(const Json&)> rejects_starting(std::string text) {
    return [text](const Json& o) {
        return o["ok"] == false && o["value"].is_string() &&
               o["value"].get<std::string>().rfind(text, 0) == 0;
    };
}

// Parameterized by the value given to GDK_SCALE, 1 or 2 from the instantiation at the end of the
// file.
class CommandBodies : public ProgramFixture<::testing::TestWithParam<int>> {
protected:
    CommandBodies() : ProgramFixture("tc-bodies") {}

    // Creates the config, cache and home roots before the program starts. It also writes
    // user-dirs.dirs so that the Download directory resolves to $HOME/Fetched, which is
    // home/Fetched inside the test directory as the Download row expects.
    void SetUp() override {
        ProgramFixture::SetUp();
        for (const char* sub : {"config", "cache", "home"}) fs::create_directories(m_dir / sub);
        std::ofstream(m_dir / "config" / "user-dirs.dirs")
            << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
    }

    // Points HOME and every XDG root into the test directory so the path rows can predict exact
    // answers, and sets GDK_SCALE from the parameter. Output and error are merged into one log,
    // which is printed when an assertion fails.
    void start_program(const std::string& url) {
        m_program = std::make_unique<ChildProcess>(
            std::vector<std::string>{TC_PROGRAM},
            ChildOptions{.environment = {{"TALLOWCREST_TEST_DISTRIBUTION_URL", url},
                                         {"HOME", (m_dir / "home").string()},
                                         {"XDG_DATA_HOME", (m_dir / "data").string()},
                                         {"XDG_CONFIG_HOME", (m_dir / "config").string()},
                                         {"XDG_CACHE_HOME", (m_dir / "cache").string()},
                                         {"GDK_SCALE", std::to_string(GetParam())},
                                         {"DISPLAY", m_display}},
                         .merge_output = true});
    }
};

TEST_P(CommandBodies, EveryGrantedCommandAnswersFromThePage) {
    const int scale = GetParam();
    // Expected inner and webview sizes in physical pixels: 1280 x 800 times the scale, so 2560 x
    // 1600 at scale 2.
    const Json inner = {{"width", 1280 * scale}, {"height", 800 * scale}};
    const std::string data = (m_dir / "data").string();
    // AppData and AppLocalData both resolve here, and AppLog adds /logs, giving for example
    // <dir>/data/com.tallowcrest.desktop/logs.
    const std::string app_data = data + "/" + kIdentifier;
    // canonical resolves symlinks and relative parts, because the Resource directory and
    // resolve_external_bin are compared against the program's real path.
    const std::string program = fs::canonical(TC_PROGRAM).string();
    const std::string icon16 = std::string(TC_SOURCE_ROOT) + "/config/icons/icon-16.png";
    auto flag = [](bool value) { return answers(value); };

    // One generated script runs these rows in order. A row may therefore use the constants bound
    // above it (rid, pngRid, icoRid, pathRid), and the close rows must come after every read of
    // rid.
    const std::vector<Row> rows = {
        // window
        {"title", "plugin:window|title", "{}", answers("TallowCrest")},
        {"scale_factor", "plugin:window|scale_factor", "{}", answers(scale)},
        {"inner_position", "plugin:window|inner_position", "{}", answers_that(is_position)},
        {"outer_position", "plugin:window|outer_position", "{ label: 'main' }",
         answers_that(is_position)},
        {"inner_size", "plugin:window|inner_size", "{}", answers(inner)},
        {"outer_size", "plugin:window|outer_size", "{}", answers_that([&](const Json& v) {
             // The outer size includes any frame, so it is at least the inner size in each
             // dimension; equality also passes.
             return is_size(v) && v["width"] >= inner["width"] && v["height"] >= inner["height"];
         })},
        {"is_fullscreen", "plugin:window|is_fullscreen", "{}", flag(false)},
        {"is_minimized", "plugin:window|is_minimized", "{}", flag(false)},
        {"is_maximized", "plugin:window|is_maximized", "{}", flag(false)},
        {"is_focused", "plugin:window|is_focused", "{}",
         answers_that([](const Json& v) { return v.is_boolean(); })},
        {"is_decorated", "plugin:window|is_decorated", "{}", flag(true)},
        {"is_resizable", "plugin:window|is_resizable", "{}", flag(true)},
        {"is_maximizable", "plugin:window|is_maximizable", "{}", flag(true)},
        {"is_minimizable", "plugin:window|is_minimizable", "{}", flag(true)},
        {"is_closable", "plugin:window|is_closable", "{}", flag(true)},
        {"is_visible", "plugin:window|is_visible", "{}", flag(true)},
        {"is_enabled", "plugin:window|is_enabled", "{}", flag(true)},
        {"is_always_on_top", "plugin:window|is_always_on_top", "{}", flag(false)},
        {"theme", "plugin:window|theme", "{}",
         answers_that([](const Json& v) { return v.is_null() || v == "light" || v == "dark"; })},
        {"current_monitor", "plugin:window|current_monitor", "{}", answers_that(is_monitor)},
        {"primary_monitor", "plugin:window|primary_monitor", "{}",
         answers_that([](const Json& v) { return v.is_null() || is_monitor(v); })},
        {"available_monitors", "plugin:window|available_monitors", "{}",
         answers_that([&](const Json& v) {
             // The private Xvfb screen must show up as a single 1920 x 1080 monitor at the origin.
             // Its size is expected unchanged at both scales, while its scaleFactor must follow
             // GDK_SCALE.
             return v.is_array() && v.size() == 1 && is_monitor(v[0]) &&
                    v[0]["size"] == Json{{"width", 1920}, {"height", 1080}} &&
                    v[0]["position"] == Json{{"x", 0}, {"y", 0}} && v[0]["scaleFactor"] == scale;
         })},
        {"monitor_from_point", "plugin:window|monitor_from_point", "{ x: 1900, y: 10 }",
         answers_that([](const Json& v) {
             // x 1900 lies inside the 1920-wide screen. The next row's x 1920 is one pixel past
             // the right edge and must answer null.
             return is_monitor(v) && v["size"] == Json{{"width", 1920}, {"height", 1080}};
         })},
        {"monitor_from_point off screen", "plugin:window|monitor_from_point", "{ x: 1920, y: 10 }",
         answers(nullptr)},
        // Xvfb starts the pointer in the middle of its screen, in physical pixels at any scale.
        {"cursor_position", "plugin:window|cursor_position", "{}",
         answers(Json{{"x", 960}, {"y", 540}})},
        {"get_all_windows", "plugin:window|get_all_windows", "{}", answers(Json::array({"main"}))},
        {"get_all_windows by label", "plugin:window|get_all_windows", "{ label: 'main' }",
         answers(Json::array({"main"}))},
        {"window: unknown label", "plugin:window|title", "{ label: 'nope' }",
         rejects("window not found")},
        {"get_all_windows: unknown label", "plugin:window|get_all_windows", "{ label: 'nope' }",
         rejects("window not found")},
        {"internal_toggle_maximize: unknown label", "plugin:window|internal_toggle_maximize",
         "{ label: 'nope' }", rejects("window not found")},
        {"window: missing x", "plugin:window|monitor_from_point", "{ y: 1 }",
         rejects("invalid args `x` for command `monitor_from_point`: missing field `x`")},
        // webview
        {"get_all_webviews", "plugin:webview|get_all_webviews", "{}",
         answers(Json::array({{{"windowLabel", "main"}, {"label", "main"}}}))},
        {"webview_position", "plugin:webview|webview_position", "{}",
         answers(Json{{"x", 0}, {"y", 0}})},
        {"webview_size", "plugin:webview|webview_size", "{ label: 'main' }", answers(inner)},
        {"webview: unknown label", "plugin:webview|webview_size", "{ label: 'nope' }",
         rejects("webview not found")},
        // path
        {"resolve_directory AppConfig", "plugin:path|resolve_directory", "{ directory: 13 }",
         answers((m_dir / "config").string() + "/" + kIdentifier)},
        {"resolve_directory AppData", "plugin:path|resolve_directory", "{ directory: 14 }",
         answers(app_data)},
        {"resolve_directory AppLocalData", "plugin:path|resolve_directory", "{ directory: 15 }",
         answers(app_data)},
        {"resolve_directory AppCache", "plugin:path|resolve_directory", "{ directory: 16 }",
         answers((m_dir / "cache").string() + "/" + kIdentifier)},
        {"resolve_directory AppLog", "plugin:path|resolve_directory", "{ directory: 17 }",
         answers(app_data + "/logs")},
        {"resolve_directory Download", "plugin:path|resolve_directory", "{ directory: 7 }",
         answers((m_dir / "home" / "Fetched").string())},
        {"resolve_directory with path", "plugin:path|resolve_directory",
         "{ directory: 14, path: 'db/../state.json' }", answers(app_data + "/state.json")},
        {"resolve_directory Resource", "plugin:path|resolve_directory", "{ directory: 11 }",
         answers(fs::path(program).parent_path().string())},
        {"resolve", "plugin:path|resolve", "{ paths: ['a', '../b', 'c/'] }",
         answers(fs::current_path().string() + "/b/c")},
        {"normalize", "plugin:path|normalize", "{ path: '/a/./b/../c/' }", answers("/a/c")},
        {"normalize empty", "plugin:path|normalize", "{ path: '' }", answers(".")},
        {"join", "plugin:path|join", "{ paths: ['a', 'b/../c', '', 'd/'] }", answers("a/c/d")},
        {"dirname", "plugin:path|dirname", "{ path: '/a/b.txt' }", answers("/a")},
        {"extname", "plugin:path|extname", "{ path: '/a/b.tar.gz' }", answers("gz")},
        {"basename", "plugin:path|basename", "{ path: '/a/b.txt', ext: '.txt' }", answers("b")},
        {"is_absolute", "plugin:path|is_absolute", "{ path: '/a' }", answers(true)},
        {"resolve_external_bin", "plugin:path|resolve_external_bin",
         "{ name: " + Json(fs::path(program).filename().string()).dump() + " }", answers(program)},
        {"path: unknown code", "plugin:path|resolve_directory", "{ directory: 99 }",
         rejects("unknown directory code 99")},
        {"path: missing Audio", "plugin:path|resolve_directory", "{ directory: 1 }",
         rejects("the Audio directory is not available on this system")},
        {"path: bin with a path", "plugin:path|resolve_external_bin", "{ name: '../tallowcrest' }",
         rejects("invalid helper program name `../tallowcrest`: a plain file name without a path "
                 "separator or \"..\" "
                 "is expected")},
        {"path: no parent", "plugin:path|dirname", "{ path: '/' }",
         rejects("path `/` has no parent")},
        // image and resources
        {"new", "plugin:image|new", "{ rgba, width: 2, height: 2 }",
         answers_that([](const Json& v) { return v.is_number_unsigned(); }), "rid"},
        {"size", "plugin:image|size", "{ rid }", answers(Json{{"width", 2}, {"height", 2}})},
        {"rgba", "plugin:image|rgba", "{ rid }", answers(Json{{"bytes", kRgba}})},
        {"from_bytes raw png", "plugin:image|from_bytes", "png",
         answers_that([](const Json& v) { return v.is_number_unsigned(); }), "pngRid"},
        {"size of png", "plugin:image|size", "{ rid: pngRid }",
         answers(Json{{"width", 32}, {"height", 32}})},
        {"from_bytes ico", "plugin:image|from_bytes", "{ bytes: ico }",
         answers_that([](const Json& v) { return v.is_number_unsigned(); }), "icoRid"},
        {"rgba of ico", "plugin:image|rgba", "{ rid: icoRid }", answers(Json{{"bytes", kRgba}})},
        {"from_path", "plugin:image|from_path", "{ path: " + Json(icon16).dump() + " }",
         answers_that([](const Json& v) { return v.is_number_unsigned(); }), "pathRid"},
        {"size of file", "plugin:image|size", "{ rid: pathRid }",
         answers(Json{{"width", 16}, {"height", 16}})},
        {"close", "plugin:resources|close", "{ rid }", answers(nullptr)},
        {"size after close", "plugin:image|size", "{ rid }",
         rejects_starting("no resource with id ")},
        {"close after close", "plugin:resources|close", "{ rid }",
         rejects_starting("no resource with id ")},
        {"image: rgba of wrong length", "plugin:image|new",
         "{ rgba: [1, 2, 3], width: 2, height: 2 }",
         rejects("rgba has 3 bytes, but a 2 x 2 image needs 16 (width x height x 4)")},
        {"image: truncated png", "plugin:image|from_bytes", "png.slice(0, 60)",
         rejects_starting("invalid PNG: ")},
        {"image: rid of text", "plugin:image|size", "{ rid: 'x' }",
         rejects(
             "invalid args `rid` for command `size`: invalid type: string \"x\", expected u32")},
        {"image: missing file", "plugin:image|from_path", "{ path: '/nonexistent/x.png' }",
         rejects("cannot open image file `/nonexistent/x.png`: No such file or directory")},
        {"resources: unknown rid", "plugin:resources|close", "{ rid: 4000000 }",
         rejects("no resource with id 4000000")},
        // Last: it may change the window that the rows above read.
        {"internal_toggle_maximize by label", "plugin:window|internal_toggle_maximize",
         "{ label: 'main' }", answers(nullptr)},
    };

    // Every one of the 43 commands is called with valid arguments and answers.
    const std::set<std::string> granted = {"plugin:window|title",
                                           "plugin:window|scale_factor",
                                           "plugin:window|inner_position",
                                           "plugin:window|outer_position",
                                           "plugin:window|inner_size",
                                           "plugin:window|outer_size",
                                           "plugin:window|is_fullscreen",
                                           "plugin:window|is_minimized",
                                           "plugin:window|is_maximized",
                                           "plugin:window|is_focused",
                                           "plugin:window|is_decorated",
                                           "plugin:window|is_resizable",
                                           "plugin:window|is_maximizable",
                                           "plugin:window|is_minimizable",
                                           "plugin:window|is_closable",
                                           "plugin:window|is_visible",
                                           "plugin:window|is_enabled",
                                           "plugin:window|is_always_on_top",
                                           "plugin:window|theme",
                                           "plugin:window|current_monitor",
                                           "plugin:window|primary_monitor",
                                           "plugin:window|available_monitors",
                                           "plugin:window|monitor_from_point",
                                           "plugin:window|cursor_position",
                                           "plugin:window|get_all_windows",
                                           "plugin:webview|get_all_webviews",
                                           "plugin:webview|webview_position",
                                           "plugin:webview|webview_size",
                                           "plugin:path|resolve_directory",
                                           "plugin:path|resolve",
                                           "plugin:path|normalize",
                                           "plugin:path|join",
                                           "plugin:path|dirname",
                                           "plugin:path|extname",
                                           "plugin:path|basename",
                                           "plugin:path|is_absolute",
                                           "plugin:path|resolve_external_bin",
                                           "plugin:image|new",
                                           "plugin:image|from_bytes",
                                           "plugin:image|from_path",
                                           "plugin:image|rgba",
                                           "plugin:image|size",
                                           "plugin:resources|close"};
    // Ties the set to the count of 43 stated above, so a command added to or dropped from the set
    // fails here before any judging.
    ASSERT_EQ(granted.size(), 43u);

    // Builds one await line per row. key and cmd go through Json dump so they become quoted,
    // escaped string literals, while args is inserted raw. For example, the size row becomes:
    // await call("size", "plugin:image|size", { rid });
    std::string calls;
    for (const Row& row : rows) {
        if (!row.bind.empty()) calls += "const " + row.bind + " = ";
        calls += "await call(" + Json(row.key).dump() + ", " + Json(row.cmd).dump() + ", " +
                 row.args + ");\n";
    }
    // Turns the ICO bytes into the body of a JavaScript array literal; the trailing comma is
    // allowed there.
    std::string ico_text;
    for (int b : kIco) ico_text += std::to_string(b) + ",";

    // The page fetches icon-32.png from this server, so from_bytes receives real PNG bytes. The
    // png size row expects 32 x 32, and the truncated row cuts the same bytes to their first 60.
    LoopbackServer local;
    local.serve("/icon.png",
                HttpReply{200,
                          "image/png",
                          {},
                          file_bytes(std::string(TC_SOURCE_ROOT) + "/config/icons/icon-32.png")});
    // call records each outcome under its key. It turns an ArrayBuffer answer into a bytes array
    // so it can travel as JSON and be compared with kRgba, then returns the value for binding. All
    // outcomes go out in one POST after the last row.
    local.serve("/bodies.html", HttpReply{200, "text/html", {}, page(R"(
      const results = {};
      async function call(key, cmd, args) {
        try {
          let value = await I.invoke(cmd, args);
          if (value instanceof ArrayBuffer) value = { bytes: Array.from(new Uint8Array(value)) };
          results[key] = { ok: true, value };
        } catch (e) {
          results[key] = { ok: false, value: (typeof e === 'string') ? e : String(e) };
        }
        return results[key].value;
      }
      const png = new Uint8Array(await (await fetch('/icon.png')).arrayBuffer());
      const ico = [)" + ico_text + R"(];
      const rgba = )" + kRgba.dump() + R"(;
      )" + calls + R"(
      await report(results);
    )")});
    start_program(local.origin() + "/bodies.html");

    // The whole table arrives as a single report; if none comes within the limit, the program's
    // log is printed instead.
    ASSERT_TRUE(local.wait_for_reports(1, kPatienceMs)) << m_program->output();
    const Json results = Json::parse(local.reports()[0]);
    std::set<std::string> answered;
    // Every row must have an entry, since a missing key means the script stopped before that row.
    // A command counts as answered when any of its rows succeeded, so rejection rows such as
    // unknown label cannot mark it.
    for (const Row& row : rows) {
        ASSERT_TRUE(results.contains(row.key)) << row.key;
        const Json& outcome = results[row.key];
        EXPECT_TRUE(row.check(outcome)) << row.key << ": " << outcome.dump();
        if (outcome["ok"] == true) answered.insert(row.cmd);
    }
    // Each granted command needs at least one successful call; a command reached only through
    // rejected rows fails here.
    for (const std::string& cmd : granted)
        EXPECT_TRUE(answered.count(cmd)) << cmd << " never answered";
    // The image made by new and the one decoded from the raw PNG must hold different resource ids.
    EXPECT_NE(results["new"]["value"], results["from_bytes raw png"]["value"]);

    // Ends the program with SIGTERM and expects exit code 0; a timeout or a signal death gives
    // nullopt, which also fails the check.
    kill(m_program->pid(), SIGTERM);
    EXPECT_EQ(m_program->wait(kPatienceMs), 0);
}

// Names the two instances x1 and x2 after their scale.
INSTANTIATE_TEST_SUITE_P(Scale, CommandBodies, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "x" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace tc::testing
