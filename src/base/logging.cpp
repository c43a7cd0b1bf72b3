#include "base/logging.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace tavro::log {
namespace {

// One record, one line: control characters in a message (a newline in a file name, an escape
// sequence in a child's output) are written escaped, so no text from outside forges a record.
class OneLineSink final : public spdlog::sinks::dist_sink_mt {
  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        const std::string_view text(msg.payload.data(), msg.payload.size());
        auto control = [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; };
        if (std::none_of(text.begin(), text.end(), control)) {
            spdlog::sinks::dist_sink_mt::sink_it_(msg);
            return;
        }
        std::string escaped;
        escaped.reserve(text.size() + 16);
        for (unsigned char c : text) {
            if (!control(c)) {
                escaped.push_back(static_cast<char>(c));
            } else if (c == '\n') {
                escaped += "\\n";
            } else if (c == '\r') {
                escaped += "\\r";
            } else {
                static constexpr char kHex[] = "0123456789abcdef";
                escaped += "\\x";
                escaped.push_back(kHex[c >> 4]);
                escaped.push_back(kHex[c & 15]);
            }
        }
        spdlog::details::log_msg copy(msg);
        copy.payload = escaped;
        spdlog::sinks::dist_sink_mt::sink_it_(copy);
    }
};

struct Registry {
    std::mutex mu;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> outputs;
    std::shared_ptr<spdlog::sinks::sink> early;  // standard error until outputs are set
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;

    Registry() {
        outputs = std::make_shared<OneLineSink>();
        early = std::make_shared<spdlog::sinks::stderr_sink_mt>();
        outputs->add_sink(early);
        outputs->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] [%n] %v");
    }
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

std::shared_ptr<spdlog::logger> get(std::string_view target) {
    auto& r = registry();
    std::lock_guard lock(r.mu);
    if (auto it = r.loggers.find(target); it != r.loggers.end()) return it->second;
    auto logger = std::make_shared<spdlog::logger>(std::string(target), r.outputs);
    logger->set_level(spdlog::level::info);
    // Each record reaches the file when it is logged: the process ends with _Exit, which
    // flushes nothing.
    logger->flush_on(spdlog::level::info);
    r.loggers.emplace(std::string(target), logger);
    return logger;
}

void init_outputs(const std::filesystem::path& log_file) {
    auto& r = registry();
    std::lock_guard lock(r.mu);
    r.outputs->remove_sink(r.early);
    r.outputs->add_sink(std::make_shared<spdlog::sinks::stdout_sink_mt>());
    std::error_code ec;
    std::filesystem::create_directories(log_file.parent_path(), ec);
    try {
        r.outputs->add_sink(std::make_shared<spdlog::sinks::basic_file_sink_mt>(log_file.string()));
    } catch (const spdlog::spdlog_ex&) {
        // No log file: standard output still carries the records.
    }
    r.outputs->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] [%n] %v");
}

spdlog::sinks::dist_sink_mt& outputs() {
    return *registry().outputs;
}

}  // namespace tavro::log
