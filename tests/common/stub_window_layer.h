// A window layer with no windows, for tests and benchmarks that drive the shell without a
// display: every operation does nothing and every query answers as for an unknown label.
// A test overrides only what it watches (evaluate_script, say), so the stand-ins keep
// compiling as the interface grows.
#pragma once

#include "shell/loop/window_layer.h"

namespace tc::testing {

class StubWindowLayer : public WindowLayer {
public:
    Status create_window(const WindowAttributes&, const WebviewAttributes&) override {
        return ok_status();
    }
    void close_window(const std::string&) override {}
    void destroy_window(const std::string&) override {}
    void hide_window(const std::string&) override {}
    void toggle_maximize(const std::string&) override {}
    void evaluate_script(const std::string&, const std::string&) override {}
    Result<std::string> window_title(const std::string&) override { return none(); }
    Result<double> window_scale_factor(const std::string&) override { return none(); }
    Result<PhysicalPosition> window_position(const std::string&, WindowArea) override {
        return none();
    }
    Result<PhysicalSize> window_size(const std::string&, WindowArea) override { return none(); }
    Result<bool> window_flag(const std::string&, WindowFlag) override { return none(); }
    Result<std::optional<std::string>> window_theme(const std::string&) override { return none(); }
    Result<std::optional<MonitorInfo>> window_monitor(const std::string&) override {
        return none();
    }
    std::optional<MonitorInfo> primary_monitor() override { return std::nullopt; }
    std::vector<MonitorInfo> available_monitors() override { return {}; }
    Result<PhysicalPosition> cursor_position() override { return none(); }
    Result<PhysicalPosition> webview_position(const std::string&) override { return none(); }
    Result<PhysicalSize> webview_size(const std::string&) override { return none(); }

private:
    static Error none() { return make_error(kWindowNotFound); }
};

}  // namespace tc::testing
