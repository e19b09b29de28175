// A PHP engine context of its own for one PHP-backed web-view element: its
// page loads run there, one at a time, in parallel with other runtimes. The
// persistent runtime stops every such context before it ends the engine and
// lets them boot again afterwards (the reboot window).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "request_answerer.h"
#include "request_data.h"
#include "serial_queue.h"

namespace ferro {

class WebviewPHPRuntime final : public RequestAnswerer, public std::enable_shared_from_this<WebviewPHPRuntime> {
public:
    // Creates a runtime and queues its first boot.
    static std::shared_ptr<WebviewPHPRuntime> create();
    ~WebviewPHPRuntime() override;

    // The completion runs on the runtime's queue.
    void dispatch(const RequestData &request, std::function<void(std::string)> completion) override;
    void release() override;

    static void suspendAllForRuntimeReboot();
    static void resumeAfterRuntimeReboot();
    static bool isRebootingRuntime();

    struct State {
        int handle = -1;
        bool released = false;
        bool needsBoot = false;
    };

private:
    WebviewPHPRuntime();
    static void boot(State &state);
    static void waitForRuntimeReboot();
    static void releaseAsync(const std::shared_ptr<State> &state, const std::shared_ptr<SerialQueue> &queue);
    void suspendForReboot(std::function<void()> completion);

    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<State> state_;
};

} // namespace ferro
