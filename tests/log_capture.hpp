#pragma once
// Collects one module's log records ("level|text" a line) while alive.
#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>

#include "base/logging.hpp"

namespace tavro::test {

class LogCapture {
  public:
    explicit LogCapture(const std::string& target) : sink_(std::make_shared<Sink>(target)) {
        // Added to the outputs every logger shares, never to a logger's own sink list: another
        // thread may be logging through that list meanwhile.
        log::outputs().add_sink(sink_);
    }
    ~LogCapture() { log::outputs().remove_sink(sink_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() { return sink_->text(); }

  private:
    // Keeps one target's records as "level|text" lines.
    class Sink final : public spdlog::sinks::base_sink<std::mutex> {
      public:
        explicit Sink(std::string target) : target_(std::move(target)) {}
        std::string text() {
            std::lock_guard lock(mutex_);
            return out_.str();
        }

      protected:
        void sink_it_(const spdlog::details::log_msg& msg) override {
            if (msg.logger_name != target_) return;
            const auto level = spdlog::level::to_string_view(msg.level);
            out_ << std::string_view(level.data(), level.size()) << '|'
                 << std::string_view(msg.payload.data(), msg.payload.size()) << '\n';
        }
        void flush_() override {}

      private:
        std::string target_;
        std::ostringstream out_;
    };

    std::shared_ptr<Sink> sink_;
};

}  // namespace tavro::test
