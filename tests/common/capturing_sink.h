// The end of one custom-scheme request for tests and benchmarks that drive the bridge
// without a web view: keeps the answer it is finished with. Test code only.
#pragma once

#include <optional>

#include "shell/loop/ipc.h"

namespace tc::testing {

class CapturingSink : public IpcResponseSink {
public:
    explicit CapturingSink(std::optional<IpcResponse>* out) : m_out(out) {}
    void finish(IpcResponse response) override { *m_out = std::move(response); }

private:
    std::optional<IpcResponse>* m_out;
};

}  // namespace tc::testing
