#include "base/logging.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include <fmt/format.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace tavro::log {
namespace {

// The part of `text` a record keeps: at most kLineLimit bytes, cut before a character that
// would be split.
std::string_view kept_part(std::string_view text) {
    if (text.size() <= kLineLimit) return text;
    // A character is at most four bytes: past three continuation bytes the text is no UTF-8.
    size_t end = kLineLimit;
    while (end > kLineLimit - 3 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
    return text.substr(0, end);
}

// One record, one line: control characters in a message (a newline in a file name, an escape
// sequence in a child's output) are written escaped, so no text from outside forges a record;
// a message longer than kLineLimit is cut there and says how much was left out.
class OneLineSink final : public spdlog::sinks::dist_sink_mt {
  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        const std::string_view whole(msg.payload.data(), msg.payload.size());
        const std::string_view text = kept_part(whole);
        auto control = [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; };
        if (text.size() == whole.size() && std::none_of(text.begin(), text.end(), control)) {
            spdlog::sinks::dist_sink_mt::sink_it_(msg);
            return;
        }
        std::string escaped;
        escaped.reserve(text.size() + 48);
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
        if (text.size() < whole.size())
            escaped += fmt::format("... [{} more bytes cut]", whole.size() - text.size());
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
        r.outputs->add_sink(file_sink(log_file));
    } catch (const spdlog::spdlog_ex&) {
        // No log file: standard output still carries the records.
    }
    r.outputs->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] [%n] %v");
}

std::shared_ptr<spdlog::sinks::sink> file_sink(const std::filesystem::path& log_file) {
    return std::make_shared<spdlog::sinks::rotating_file_sink_mt>(log_file.string(), kFileLimit,
                                                                  kOlderFiles);
}

spdlog::sinks::dist_sink_mt& outputs() {
    return *registry().outputs;
}

}  // namespace tavro::log
