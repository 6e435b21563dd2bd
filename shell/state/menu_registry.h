// The menus the shell files by id, for the loop's message hook and the app menu's slot.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "runtime/sync.h"
#include "shell/loop/window_layer.h"

namespace tc {

// A menu as the menu group files it; the shell only keeps it by id and offers it key presses.
class Menu {
public:
    virtual ~Menu() = default;
    virtual const std::string& id() const = 0;
    // True when one of the menu's accelerators took the key.
    virtual bool translate_accelerator(const AcceleratorKey& key) = 0;
    // True once what the menu stands for is gone: its entry leaves at the next filing.
    virtual bool expired() const = 0;
};

using MenuRegistry = std::map<std::string, std::shared_ptr<Menu>>;
using SharedMenuRegistry = std::shared_ptr<Mutex<MenuRegistry>>;

}  // namespace tc
