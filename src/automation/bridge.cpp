/*
 * Carries tool calls into the page and brings the replies back to the threads that made them. A
 * call registers a promise under a fresh id, hands a script carrying that id to the UI thread and
 * blocks on the future; the reply, a hand-over failure or shutdown then takes the promise out of
 * the pending map and completes it. Separate mutexes guard the application handle, the readiness
 * flags and the pending map. Closing the bridge ends both the wait for readiness and the waits for
 * replies.
 */
#include "automation/bridge.hpp"

#include "platform/shell.hpp"
#include "platform/trace.hpp"

namespace penrook {

Bridge::Bridge(std::uint16_t port, bool stdio)
    : m_port(port),
      m_stdio(stdio),
      m_http(port, [this](const mcp::Json& message) { return mcp::handle_mcp_message(*this, message); }) {}

namespace {

mcp::Json closed_reply() {
    return mcp::Json{{"error", "Penrook's window is closed"}, {"ok", false}};
}

// Whole seconds as an integer ("180"), a shorter wait with its fraction ("0.25").
std::string seconds_text(std::chrono::milliseconds wait) {
    // 250 ms gives "0" and a rest of 250. Adding 1000 before dropping the first digit keeps
    // leading zeros: 1050 ms has rest 50, "1050" becomes "050", then "05", so the text is "1.05".
    // The rest is non-zero here, so trimming always finds a digit to stop at.
    std::string text = std::to_string(wait.count() / 1000);
    if (const auto rest = wait.count() % 1000; rest != 0) {
        std::string fraction = std::to_string(1000 + rest).substr(1);
        fraction.erase(fraction.find_last_not_of('0') + 1);
        text += "." + fraction;
    }
    return text;
}

// Follows the reader's events up to its fault, keeping the top-level
// `command` and the `id` of the top-level `args`: the page writes both before
// the reply, where a fault can lie.
class ReplyIdReader final : public nlohmann::json_sax<mcp::Json> {
public:
    std::optional<std::string> command;
    std::optional<std::uint64_t> id;
    std::string reason;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t value) override {
        // In {"command":"automation_reply","args":{"id":7,"value":{"id":9}}} the 7 sits at depth 2
        // and is kept, while the 9 at depth 3 is passed over. Negative, fractional and quoted ids
        // arrive through other callbacks and leave the id empty.
        if (m_depth == 2 && m_in_args && m_key == "id") {
            id = value;
        }
        return true;
    }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t& value) override {
        if (m_depth == 1 && m_key == "command") {
            command = value;
        }
        return true;
    }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    bool key(string_t& value) override {
        m_key = value;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        // "[json.exception.parse_error.101] parse error at …; last read: …":
        // the middle says what was wrong and where.
        std::string_view what = error.what();
        if (auto bracket = what.find("] "); bracket != std::string_view::npos) {
            what.remove_prefix(bracket + 2);
        }
        // The text is copied because the view points into the exception's own message. Returning
        // false ends the parse, and whatever command and id were read before the fault stay in
        // their fields.
        reason = std::string(what.substr(0, what.find("; last read")));
        return false;
    }

private:
    bool open(bool object) {
        // The key still names the member being opened at this point, so it must be compared before
        // it is cleared. Clearing it keeps array elements, which have no key, from being taken for
        // the outer member's value.
        if (++m_depth == 2) {
            m_in_args = object && m_key == "args";
        }
        m_key.clear();
        return true;
    }
    bool close() {
        --m_depth;
        m_key.clear();
        return true;
    }

    int m_depth = 0;
    bool m_in_args = false;
    std::string m_key;  // the last key read in the current object
};

}  // namespace

Bridge::~Bridge() {
    close();
}

void Bridge::set_app(platform::Shell* app) {
    std::unique_lock lock(m_app_mutex);
    // Once closed, a late call cannot bring a handle back; the closed flag is never reset.
    if (!m_closed) {
        m_app = app;
    }
}

platform::Shell* Bridge::app() const {
    std::shared_lock lock(m_app_mutex);
    return m_app;
}

void Bridge::close() {
    // Closed before the readiness wait ends, so that a call it wakes finds
    // the window closed rather than not yet started.
    {
        // Taking this lock exclusively waits for calls that are still handing over their script.
        // Those have already registered their promise, so the swap below catches them, and any
        // later call sees the closed flag. Closing twice is harmless, since the second pass finds
        // the map empty.
        std::unique_lock lock(m_app_mutex);
        m_app = nullptr;
        m_closed = true;
    }
    {
        std::lock_guard lock(m_ready_mutex);
        m_ready_wait_ended = true;
    }
    m_ready_changed.notify_all();
    std::map<std::uint64_t, std::promise<mcp::Json>> waiting;
    {
        std::lock_guard lock(m_pending_mutex);
        waiting.swap(m_pending);
    }
    for (auto& [id, promise] : waiting) {
        promise.set_value(closed_reply());
    }
}

std::string Bridge::http_url() const {
    return "http://127.0.0.1:" + std::to_string(m_port) + "/mcp";
}

std::expected<void, std::string> Bridge::set_http_enabled(bool enabled) {
    return m_http.set_enabled(enabled);
}

HttpStatus Bridge::http_status() const {
    return m_http.status();
}

void Bridge::mark_ready() {
    {
        std::lock_guard lock(m_ready_mutex);
        m_ready = true;
    }
    m_ready_changed.notify_all();
}

bool Bridge::wait_until_ready(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_ready_mutex);
    if (!m_ready && !m_ready_wait_ended && platform::tracing()) {
        platform::trace("a page call waits for the page to load");
    }
    m_ready_changed.wait_for(lock, timeout, [this] { return m_ready || m_ready_wait_ended; });
    // True also when the wait was ended by closing, so a caller must still check for that; false
    // means only that the timeout ran out.
    return m_ready || m_ready_wait_ended;
}

void Bridge::set_waits_for_tests(std::chrono::milliseconds ready, std::chrono::milliseconds reply) {
    // Both waits are plain fields that calls read without a lock, so set them before any call is
    // running.
    m_ready_wait = ready;
    m_reply_wait = reply;
}

std::string automation_script(std::uint64_t id, const std::string& name, const mcp::Json& arguments) {
    return "window.__penrookAutomation.run(" + std::to_string(id) + ", " + mcp::to_compact_json(name) + ", " +
           mcp::to_compact_json(arguments) + ")";
}

std::expected<void, std::string> Bridge::print_pdf(const platform::PdfPaper& paper, const std::string& file) {
    // Held while printing: the shell ends the wait itself when it shuts
    // down, before close() takes the handle away.
    std::shared_lock app_lock(m_app_mutex);
    if (m_closed || m_app == nullptr) {
        return std::unexpected(std::string("Penrook's window is closed"));
    }
    return m_app->print_to_pdf(AUTOMATION_WINDOW, paper, file);
}

mcp::ToolOutcome Bridge::run_in_page(const std::string& name, const mcp::Json& arguments) {
    if (!wait_until_ready(m_ready_wait)) {
        return std::unexpected(std::string("Penrook's window did not finish loading"));
    }
    // The handle stays valid while this shared lock is held; the page's
    // reply is awaited without it.
    std::shared_lock app_lock(m_app_mutex);
    // Checked before the null handle because closing also clears the handle; the other order would
    // report a closed window as one still starting.
    if (m_closed) {
        return std::unexpected(std::string("Penrook's window is closed"));
    }
    platform::Shell* app = m_app;
    if (app == nullptr) {
        return std::unexpected(std::string("Penrook is still starting"));
    }
    // The reply wait counts from here, the page's queue and the hand-over
    // included.
    const auto deadline = std::chrono::steady_clock::now() + m_reply_wait;
    const std::uint64_t id = m_next_id.fetch_add(1);
    std::future<mcp::Json> reply;
    {
        // Registered before the script is dispatched, so that even an immediate reply finds its
        // promise.
        std::lock_guard lock(m_pending_mutex);
        std::promise<mcp::Json> promise;
        reply = promise.get_future();
        m_pending.emplace(id, std::move(promise));
    }
    // The webview lives on the UI thread. A window that is gone or a script
    // that cannot be handed over ends the call there, through the same reply
    // channel as the page's answer, so close() can end every kind of wait.
    std::string script = automation_script(id, name, arguments);
    app->dispatch([this, app, id, script = std::move(script)]() mutable {
        if (!app->has_window(AUTOMATION_WINDOW)) {
            deliver_reply(id, closed_reply());
            return;
        }
        if (auto evaluated = app->evaluate_script(AUTOMATION_WINDOW, std::move(script)); !evaluated) {
            deliver_reply(id, mcp::Json{{"error", "Could not reach the page: " + evaluated.error()}, {"ok", false}});
        }
    });
    // Released before blocking: close() needs this mutex exclusively and could not end the call
    // while it was held here.
    app_lock.unlock();
    if (reply.wait_until(deadline) != std::future_status::ready) {
        std::lock_guard lock(m_pending_mutex);
        // Dropping the entry makes a late reply find nobody. If the reply came in just after the
        // deadline, the entry is already gone, the erase does nothing and the call still reports
        // the time-out.
        m_pending.erase(id);
        return std::unexpected("Timed out after " + seconds_text(m_reply_wait) + "s waiting for " + name);
    }
    return decode_page_reply(reply.get());
}

void Bridge::deliver_reply(std::uint64_t id, mcp::Json reply) {
    std::promise<mcp::Json> waiter;
    {
        std::lock_guard lock(m_pending_mutex);
        auto found = m_pending.find(id);
        if (found == m_pending.end()) {
            return;
        }
        // Whoever removes the entry under the lock owns the promise, so it is fulfilled at most
        // once and a second reply with the same id is ignored. The value is set after the lock is
        // released, so the woken thread does not contend for it.
        waiter = std::move(found->second);
        m_pending.erase(found);
    }
    waiter.set_value(std::move(reply));
}

void Bridge::fail_undecodable_reply(std::string_view command_text) {
    UndecodableReply lost = read_undecodable_reply(command_text);
    // Without an id no call can be singled out, and the one concerned waits until its deadline.
    if (lost.id) {
        deliver_reply(*lost.id,
                      mcp::Json{{"error", "The page's reply could not be read: " + lost.reason}, {"ok", false}});
    }
}

UndecodableReply read_undecodable_reply(std::string_view command_text) {
    ReplyIdReader reader;
    const bool decoded = mcp::Json::sax_parse(command_text, &reader);
    // Text that decodes after all, or belongs to another command, yields no id, so no waiting call
    // is failed on its account.
    if (decoded || reader.command != "automation_reply") {
        return {std::nullopt, reader.reason};
    }
    return {reader.id, reader.reason};
}

mcp::ToolOutcome decode_page_reply(const mcp::Json& reply) {
    const bool is_object = reply.is_object();
    auto member = [&](const char* key) -> const mcp::Json* {
        if (!is_object) {
            return nullptr;
        }
        auto found = reply.find(key);
        return found == reply.end() ? nullptr : &*found;
    };
    const mcp::Json* messages = member("messages");
    const bool has_messages = messages != nullptr && messages->is_array() && !messages->empty();
    const mcp::Json* ok = member("ok");
    // Only a boolean true counts as success: a missing "ok", a 1 or a reply that is not an object
    // falls through to the failure branch.
    if (ok != nullptr && ok->is_boolean() && ok->get<bool>()) {
        mcp::ToolSuccess success;
        const mcp::Json* value = member("value");
        // A success without a value is still a success and answers null.
        success.value = value != nullptr ? *value : mcp::Json(nullptr);
        if (has_messages) {
            success.extras["messages"] = *messages;
        }
        if (const mcp::Json* summary = member("summary")) {
            success.extras["state"] = *summary;
        }
        return success;
    }
    const mcp::Json* error = member("error");
    std::string message = error != nullptr && error->is_string() ? error->get<std::string>() : "Command failed";
    if (has_messages) {
        std::string joined;
        for (const auto& item : *messages) {
            // Items that are not strings are skipped, so error "No table" with messages ["a", 3,
            // "b"] reads "No table (a; b)". On success the array is passed on whole.
            if (item.is_string()) {
                if (!joined.empty()) {
                    joined += "; ";
                }
                joined += item.get<std::string>();
            }
        }
        if (!joined.empty()) {
            message += " (" + joined + ")";
        }
    }
    return std::unexpected(message);
}

}  // namespace penrook
