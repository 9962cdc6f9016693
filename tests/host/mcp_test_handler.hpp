// A stand-in for the real message handler, for tests of the transports:
// "ping" answers at once, "echo" answers its params, "slow" waits until the
// test opens the gate, "switch_off" switches the HTTP endpoint off from
// inside its own request; a message without an id gets no answer, and an
// array is answered as a batch.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "mcp/http_switch.hpp"
#include "mcp/transports.hpp"

namespace penrook::testing {

using nlohmann::json;

inline json result_for(const json& id, json result) {
    return json{{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}};
}

class TestHandler {
public:
    // Long enough never to end a healthy test; short enough that a gate
    // nobody opens fails the test instead of hanging it.
    static constexpr std::chrono::seconds GATE_LIMIT{60};

    mcp::MessageHandler handler() const {
        return [state = m_state](const json& message) { return state->answer(message); };
    }
    void set_switch(HttpSwitch* http) { m_state->http = http; }

    void open_gate() {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->open = true;
        }
        m_state->changed.notify_all();
    }
    // Until `count` slow calls are waiting at the gate.
    bool wait_for_waiting(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::unique_lock lock(m_state->mutex);
        return m_state->changed.wait_for(lock, limit, [&] { return m_state->waiting >= count; });
    }
    // Until the handler has been called `count` times (batch elements each count).
    bool wait_for_calls(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::unique_lock lock(m_state->mutex);
        return m_state->changed.wait_for(lock, limit, [&] { return m_state->calls >= count; });
    }
    std::size_t calls() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->calls;
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        std::size_t waiting = 0;
        std::size_t calls = 0;
        HttpSwitch* http = nullptr;

        std::optional<json> answer(const json& message) {
            if (message.is_array()) {
                json responses = json::array();
                for (const json& element : message) {
                    if (auto response = answer(element)) {
                        responses.push_back(std::move(*response));
                    }
                }
                return responses.empty() ? std::nullopt : std::optional<json>(std::move(responses));
            }
            {
                std::lock_guard lock(mutex);
                ++calls;
            }
            changed.notify_all();
            if (!message.is_object() || !message.contains("id")) {
                return std::nullopt;
            }
            const json& id = message["id"];
            const std::string method = message.value("method", "");
            if (method == "echo") {
                return result_for(id, message.value("params", json(nullptr)));
            }
            if (method == "slow") {
                std::unique_lock lock(mutex);
                ++waiting;
                changed.notify_all();
                bool released = changed.wait_for(lock, GATE_LIMIT, [this] { return open; });
                --waiting;
                return result_for(id, {{"released", released}});
            }
            if (method == "switch_off") {
                return result_for(id, {{"switched_off", http != nullptr && http->set_enabled(false).has_value()}});
            }
            return result_for(id, json::object());
        }
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace penrook::testing
