// The life of one GUI test of the real program: a folder of its own (removed afterwards),
// an Xvfb display of its own, and the program as a child process, stopped before the
// display goes. `Base` is ::testing::Test or a TestWithParam. Test code only.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/common/child_process.h"
#include "tests/gui/private_display.h"
#include "tests/gui/x11_probe.h"

namespace tc::testing {

template <class Base = ::testing::Test>
class ProgramFixture : public Base {
protected:
    // `prefix` names the folder, with the process id and the test's name after it.
    explicit ProgramFixture(std::string prefix) : m_prefix(std::move(prefix)) {}

    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = test->name();
        for (char& c : name) {
            if (c == '/') c = '-';
        }
        m_dir = std::filesystem::temp_directory_path() /
                (m_prefix + "-" + std::to_string(getpid()) + "-" + name);
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir / "data");
        auto display = start_private_display();
        ASSERT_TRUE(display) << "Xvfb did not start";
        m_xvfb = std::move(display->server);
        m_display = display->name;
    }

    void TearDown() override {
        m_program.reset();
        m_xvfb.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    // The program's home, XDG folders (below the test's folder) and display.
    ChildEnvironment private_environment() const {
        return {{"HOME", m_dir.string()},
                {"XDG_DATA_HOME", (m_dir / "data").string()},
                {"XDG_CONFIG_HOME", (m_dir / "config").string()},
                {"XDG_CACHE_HOME", (m_dir / "cache").string()},
                {"DISPLAY", m_display}};
    }

    std::filesystem::path m_dir;
    std::string m_display;
    std::unique_ptr<ChildProcess> m_xvfb;
    std::unique_ptr<ChildProcess> m_program;

private:
    std::string m_prefix;
};

// The same with a window manager on the display, for tests that type keys (keyboard focus comes
// from it), and an X connection to act and look through.
template <class Base = ::testing::Test>
class DesktopFixture : public ProgramFixture<Base> {
protected:
    using ProgramFixture<Base>::ProgramFixture;

    void SetUp() override {
        ProgramFixture<Base>::SetUp();
        if (::testing::Test::HasFatalFailure()) return;
        m_window_manager = start_window_manager(this->m_display);
        m_x11 = std::make_unique<X11Probe>(this->m_display);
        ASSERT_TRUE(m_x11->connected());
    }

    void TearDown() override {
        this->m_program.reset();
        m_x11.reset();
        m_window_manager.reset();
        ProgramFixture<Base>::TearDown();
    }

    std::unique_ptr<ChildProcess> m_window_manager;
    std::unique_ptr<X11Probe> m_x11;
};

}  // namespace tc::testing
