// What the fake's windows and its DirectDraw write their calls with: the
// call log with its hooks, the record of misuse, and numbers in hex.
#include <cstdio>
#include <functional>
#include <map>

#include "platform/fake/fake.h"
#include "platform/fake/fake_display.h"
#include "platform/fake/fake_display_internal.h"

namespace {

struct RecordState {
    std::map<std::string, std::vector<std::function<void()>>> hooks;
    std::vector<std::string> faults;
};

RecordState state;

}  // namespace

namespace fake {

namespace detail {

void record(const std::string& name, const std::string& arguments) {
    log_call(name + "(" + arguments + ")");
    auto found = state.hooks.find(name);
    if (found != state.hooks.end()) {
        // A copy: an action may set further hooks.
        std::vector<std::function<void()>> actions = found->second;
        for (const std::function<void()>& action : actions) {
            action();
        }
    }
}

void fault(const std::string& what) {
    state.faults.push_back(what);
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%X", static_cast<unsigned>(value));
    return text;
}

void reset_record() {
    state = RecordState{};
}

}  // namespace detail

void on_call(const std::string& name, std::function<void()> action) {
    state.hooks[name].push_back(std::move(action));
}

std::vector<std::string> faults() {
    return state.faults;
}

}  // namespace fake
