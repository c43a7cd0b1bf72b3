/*
 * Reports which speech model files are on disk, deletes them and downloads them over HTTP. A
 * download claims its model in state.downloading, then transfer() streams the body through a
 * DownloadSink into a ".part" file beside the target, hashing as it writes. A Watchdog thread
 * cancels the shared TransferControl when bytes stop coming or the app is closing. The file is
 * renamed into place only after its length, where known, and its checksum, where configured, have
 * matched.
 */
#include "modules/stt/models.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/errors.hpp"
#include "base/files.hpp"
#include "base/logging.hpp"
#include "base/text.hpp"
#include "base/threads.hpp"
#include "modules/net/http_client.hpp"
#include "modules/net/policy.hpp"
#include "modules/net/proxy.hpp"
#include "platform/folders.hpp"

namespace tavro::stt {

namespace {

// The accepted names; a caller's string becomes part of a path only when it equals one of these.
constexpr std::array<std::string_view, 3> kModels{"tiny", "base", "small"};
constexpr const char* kLogTarget = "tavro_lib::modules::stt";
// Eight blocks of 64 KiB make one step, so full blocks bring a progress event every eighth write.
constexpr uint64_t kProgressStep = 512 * 1024;
// The file is written in blocks of this size, so progress is counted in whole blocks whatever
// slices the network happens to deliver.
constexpr size_t kWriteBlock = 64 * 1024;

struct FileFacts {
    bool installed = false;
    Json size = nullptr;
};

// Follows links; a folder at the path is not a model.
FileFacts file_facts(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return {true, static_cast<uint64_t>(st.st_size)};
}

bool is_downloading(SttState& state, const std::string& model) {
    std::lock_guard lock(state.downloading_mu);
    return state.downloading.contains(model);
}

// Removes the model from the downloading set when the download ends, however it ends.
class DownloadingMark {
  public:
    // The name must already be in the set: the constructor adds nothing, but the destructor erases
    // it under downloading_mu.
    DownloadingMark(SttState& state, std::string model) : state_(state), model_(std::move(model)) {}
    ~DownloadingMark() {
        std::lock_guard lock(state_.downloading_mu);
        state_.downloading.erase(model_);
    }
    DownloadingMark(const DownloadingMark&) = delete;
    DownloadingMark& operator=(const DownloadingMark&) = delete;

  private:
    SttState& state_;
    std::string model_;
};

// Ends the transfer once no byte has come for `stall`, or once the app is closing.
class Watchdog {
  public:
    enum class Reason { None, Stalled, Closing };

    // `control` and `stopping` are kept by reference and must outlive the watchdog.
    Watchdog(net::TransferControl& control, std::chrono::milliseconds stall,
             const std::function<bool()>& stopping)
        : control_(control), stall_(stall), stopping_(stopping) {
        // Set before the thread starts: last_ begins at 0, and a thread reading that could take
        // the transfer for stalled at once.
        moved();
        thread_ = named_jthread("tavro-stt-dl", [this] { watch(); });
    }
    // This only wakes the thread; the wait for it comes from the jthread member's own destructor,
    // which runs first among the members.
    ~Watchdog() {
        {
            std::lock_guard lock(mu_);
            done_ = true;
        }
        cv_.notify_all();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void moved() { last_ = Clock::now().time_since_epoch().count(); }
    Reason reason() const { return reason_.load(); }

  private:
    using Clock = std::chrono::steady_clock;

    void watch() {
        // Closing is polled; a stall is judged at the moment the quiet time would run out.
        constexpr std::chrono::milliseconds tick{50};
        std::unique_lock lock(mu_);
        for (;;) {
            const auto last = Clock::time_point(Clock::duration(last_.load()));
            const auto stall_at = last + stall_;
            // With a 30 s stall and the last byte 29.98 s ago, this wakes after 20 ms rather than
            // 50, so the stall is noticed on time.
            const auto wake = std::min(Clock::now() + tick, stall_at);
            if (cv_.wait_until(lock, wake, [this] { return done_; })) return;
            if (stopping_ && stopping_()) return end(Reason::Closing);
            // last_ is read again because bytes may have come during the wait; the older stall_at
            // would end a transfer that has just moved.
            if (Clock::now() >= Clock::time_point(Clock::duration(last_.load())) + stall_)
                return end(Reason::Stalled);
        }
    }

    void end(Reason why) {
        // Stored before the cancel, so that transfer() finds the reason once it sees the cancelled
        // outcome.
        reason_ = why;
        control_.cancel();
    }

    net::TransferControl& control_;
    std::chrono::milliseconds stall_;
    const std::function<bool()>& stopping_;
    std::atomic<Clock::rep> last_{0};
    std::atomic<Reason> reason_{Reason::None};
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    std::jthread thread_;  // last: it stops before the members it reads
};

struct FdCloser {
    void operator()(int* fd) const {
        if (*fd >= 0) ::close(*fd);
        delete fd;
    }
};

// Writes the body to the download file in whole blocks, hashing it on the way, and reports
// progress every 512 KiB written.
class DownloadSink : public net::ResponseSink {
  public:
    DownloadSink(std::string model, std::filesystem::path part, Watchdog& watchdog,
                 const std::function<void(const Json&)>& emit)
        : model_(std::move(model)), part_(std::move(part)), watchdog_(watchdog), emit_(emit) {
        block_.reserve(kWriteBlock);
    }
    ~DownloadSink() override {
        if (fd_ >= 0) ::close(fd_);
        if (hash_) EVP_MD_CTX_free(hash_);
    }

    void on_head(const net::ResponseHead& head) override {
        watchdog_.moved();
        status_ = head.status;
        // An error status opens no file, and on_chunk then refuses the body because fd_ is still
        // -1.
        if (status_ < 200 || status_ > 299) return;
        total_ = exact_length(head);
        // O_TRUNC drops what an earlier attempt left: a download starts from byte 0 and does not
        // resume.
        fd_ = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            error_ = "create temp file: " + last_os_error_text();
            return;
        }
        hash_ = EVP_MD_CTX_new();
        if (!hash_ || EVP_DigestInit_ex(hash_, EVP_sha1(), nullptr) != 1) {
            error_ = "download failed: checksum unavailable";
        }
    }

    net::Flow on_chunk(std::string_view bytes) override {
        watchdog_.moved();
        if (fd_ < 0 || error_) return net::Flow::Stop;
        while (!bytes.empty()) {
            // With 60 KiB held back and 10 KiB arriving, 4 KiB complete the block, flush() writes
            // it, and 6 KiB stay for the next chunk or the final flush.
            const size_t take = std::min(bytes.size(), kWriteBlock - block_.size());
            block_.append(bytes.substr(0, take));
            bytes.remove_prefix(take);
            if (block_.size() == kWriteBlock && !flush()) return net::Flow::Stop;
        }
        return net::Flow::Next;
    }

    // Writes what is held back; false (with the error kept) when the write failed.
    bool flush() {
        if (block_.empty() || fd_ < 0) return true;
        if (const int err = write_all(fd_, block_)) {
            error_ = "write: " + os_error_text(err > 0 ? err : EIO);
            return false;
        }
        // Hashing follows a successful write, so the digest and downloaded_ cover the same bytes.
        EVP_DigestUpdate(hash_, block_.data(), block_.size());
        downloaded_ += block_.size();
        block_.clear();
        // Counted from the last report: after eight full blocks 524288 - 0 reaches the step. The
        // tail of the file may cause no event here; transfer() sends a last one.
        if (downloaded_ - reported_ >= kProgressStep) {
            reported_ = downloaded_;
            emit(total_ ? Json(*total_) : Json(nullptr));
        }
        return true;
    }

    // Flushed to disk and closed; an error text when that failed.
    std::optional<std::string> close_file() {
        // fd_ is cleared first, so the destructor does not close the descriptor a second time,
        // whichever way this returns.
        const int fd = std::exchange(fd_, -1);
        // The data must be on disk before the rename; otherwise a crash could leave the final name
        // on an incomplete file.
        if (::fsync(fd) != 0) {
            const std::string why = last_os_error_text();
            ::close(fd);
            return "finalize model: " + why;
        }
        if (::close(fd) != 0) return "finalize model: " + last_os_error_text();
        return std::nullopt;
    }

    std::string sha1_hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        // Finalizing ends the digest, so this can be called once per sink, and only after the last
        // flush.
        EVP_DigestFinal_ex(hash_, digest, &len);
        return text::hex_lower(std::string_view(reinterpret_cast<const char*>(digest), len));
    }

    void emit(Json total) const {
        if (emit_)
            emit_(
                Json{{"model", model_}, {"downloaded", downloaded_}, {"total", std::move(total)}});
    }

    int status() const { return status_; }
    bool file_open() const { return fd_ >= 0; }
    const std::optional<std::string>& error() const { return error_; }
    std::optional<uint64_t> total() const { return total_; }
    uint64_t downloaded() const { return downloaded_; }

  private:
    // The body's length when the head states it exactly: a chunked body's Content-Length says
    // nothing, and bodies are taken as sent (no decoding).
    static std::optional<uint64_t> exact_length(const net::ResponseHead& head) {
        std::optional<uint64_t> length;
        for (const auto& [name, value] : head.headers) {
            const std::string low = text::ascii_lower(name);
            // This wins over a Content-Length in either order, since the loop returns at once.
            if (low == "transfer-encoding") return std::nullopt;
            if (low == "content-length") {
                auto n = text::parse_unsigned<uint64_t>(text::trim(value));
                // Repeated headers must agree: 100 and 100 give 100, while 100 and 200, or an
                // unreadable number, give no length.
                if (!n || (length && *length != *n)) return std::nullopt;
                length = n;
            }
        }
        return length;
    }

    std::string model_;
    std::filesystem::path part_;
    Watchdog& watchdog_;
    const std::function<void(const Json&)>& emit_;
    int status_ = 0;
    int fd_ = -1;
    EVP_MD_CTX* hash_ = nullptr;
    std::optional<uint64_t> total_;
    uint64_t downloaded_ = 0, reported_ = 0;
    std::string block_;
    std::optional<std::string> error_;
};

std::string stall_text(std::chrono::milliseconds stall) {
    if (stall.count() % 1000 == 0)
        return fmt::format("download failed: no data for {} s", stall.count() / 1000);
    return fmt::format("download failed: no data for {} ms", stall.count());
}

// The transfer itself; the caller holds the downloading mark.
Result<Json> transfer(const SttConfig& config, const std::string& model,
                      const std::filesystem::path& target,
                      const std::function<void(const Json&)>& emit,
                      const std::function<bool()>& stopping) {
    // The partial file sits in the target's own folder, so the rename stays within one file
    // system.
    auto part = target;
    part += ".part";
    const std::string address = config.model_base_url + "/" + target.filename().string();
    auto url = TRY(net::check_ai_url(address));
    auto addrs =
        TRY(net::resolve_allowed_addrs(url.host, config.allow_private, net::system_resolver()));
    net::Request request{"GET", std::move(url), {{"accept", "*/*"}}, std::nullopt};

    net::ClientOptions options;
    options.allow_private = config.allow_private;
    options.ca_file = config.ca_file;
    options.proxy_env = net::proxy_environment();
    options.resolver = net::system_resolver();
    options.redirect_policy = download_redirect_policy;

    // Declaration order matters: the sink refers to the watchdog and the watchdog to the control,
    // and they are destroyed in reverse.
    net::TransferControl control;
    Watchdog watchdog(control, config.download_stall, stopping);
    DownloadSink sink(model, part, watchdog, emit);
    auto outcome = net::perform(std::move(request), std::move(addrs), options, sink, control);
    // The partial file keeps every byte that arrived; a failed write is the sink's error below.
    if (!sink.error()) sink.flush();
    if (!outcome) return outcome.take_error();
    if (*outcome == net::Outcome::Cancelled) {
        if (watchdog.reason() == Watchdog::Reason::Closing)
            return fail("download failed: the app is closing");
        return fail(stall_text(config.download_stall));
    }
    // Status and sink error are tested before the outcome: on_chunk stops the body in both cases,
    // so a bare "transfer stopped" would hide the real cause.
    if (sink.status() < 200 || sink.status() > 299)
        return fail(fmt::format("download failed: HTTP {}", sink.status()));
    if (sink.error()) return fail(*sink.error());
    if (*outcome != net::Outcome::Complete) return fail("download failed: transfer stopped");

    if (auto total = sink.total(); total && sink.downloaded() != *total)
        return fail(
            fmt::format("download failed: incomplete, {} of {} bytes", sink.downloaded(), *total));
    // A model without a configured checksum is accepted on length and outcome alone. The
    // comparison ignores letter case in the configured value.
    if (auto want = config.model_sha1.find(model); want != config.model_sha1.end()) {
        if (sink.sha1_hex() != text::ascii_lower(want->second))
            return fail("download failed: checksum mismatch");
    }
    if (auto closed = sink.close_file()) return fail(*closed);
    if (::rename(part.c_str(), target.c_str()) != 0)
        return fail("finalize model: " + last_os_error_text());
    // The rename reaches the disk with the folder; without it a crash can leave no model.
    if (const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    // The closing event: downloaded equals total here, since an unknown total is replaced by the
    // byte count.
    sink.emit(Json(sink.total().value_or(sink.downloaded())));
    return Json(nullptr);
}

}  // namespace

net::RedirectAction download_redirect_policy(bool allow_private, const net::Url& target,
                                             const std::vector<net::Url>& visited) {
    if (visited.size() >= net::kMaxVisited) return net::RedirectAction::Error;
    // Compares with the last hop alone: a step from https to http ends the chain, while http to
    // https passes this test.
    if (!visited.empty() && visited.back().scheme == "https" && target.scheme != "https")
        return net::RedirectAction::Stop;
    if (target.scheme != "http" && target.scheme != "https") return net::RedirectAction::Stop;
    if (target.has_credentials() || !target.has_host() || target.host.empty())
        return net::RedirectAction::Stop;
    if (net::is_metadata_host(target.host)) return net::RedirectAction::Stop;
    // Judges hosts written as an address; a host name passes here and is not resolved in this
    // function. Forbidden addresses are refused even with allow_private, other non-public ones
    // only without it.
    if (auto ip = net::IpAddr::parse(target.host)) {
        const auto kind = net::classify_ip(*ip);
        if (kind == net::AddressClass::Forbidden) return net::RedirectAction::Stop;
        if (kind != net::AddressClass::Public && !allow_private) return net::RedirectAction::Stop;
    }
    return net::RedirectAction::Follow;
}

Result<std::string> stt_model_file_name(const std::string& model) {
    for (auto known : kModels) {
        if (model == known) return "ggml-" + model + ".bin";
    }
    return fail("unknown stt model: " + model);
}

Result<std::filesystem::path> stt_models_dir() {
    const auto data = platform::data_dir();
    // A relative folder would depend on the process's working directory, so it is refused like an
    // empty one.
    if (data.empty() || !data.is_absolute())
        return fail("app data dir: no home folder to keep the app's data in");
    return data / "models" / "stt";
}

Result<std::filesystem::path> stt_model_path(const std::string& model) {
    auto name = TRY(stt_model_file_name(model));
    return TRY(stt_models_dir()) / name;
}

Result<Json> stt_model_state(SttState& state, const ModelArgs& args) {
    const auto path = TRY(stt_model_path(args.model));
    auto facts = file_facts(path);
    // The two are read one after the other, and both can be true for a moment: the rename happens
    // before the mark is erased.
    return Json{{"installed", facts.installed},
                {"downloading", is_downloading(state, args.model)},
                {"sizeBytes", std::move(facts.size)}};
}

Result<Json> stt_model_states(SttState& state) {
    std::set<std::string> downloading;
    {
        std::lock_guard lock(state.downloading_mu);
        // Copied so that the file checks below run without the mutex, and the models are all
        // judged by the same set.
        downloading = state.downloading;
    }
    Json out = Json::array();
    for (auto model : kModels) {
        const std::string name(model);
        auto facts = file_facts(TRY(stt_model_path(name)));
        out.push_back(Json{{"model", name},
                           {"installed", facts.installed},
                           {"downloading", downloading.contains(name)},
                           {"sizeBytes", std::move(facts.size)}});
    }
    return out;
}

Result<Json> stt_delete_model(SttState&, const ModelArgs& args) {
    const auto name = TRY(stt_model_file_name(args.model));
    const auto dir = TRY(stt_models_dir());
    const auto path = dir / name;
    // Passed so that exists() does not throw; a model that is not there is no error, so deleting
    // twice succeeds.
    std::error_code ec;
    // unlink, not remove: a folder in the model's place is not ours to delete.
    if (std::filesystem::exists(path, ec) && ::unlink(path.c_str()) != 0)
        return fail("remove model: " + last_os_error_text());
    const auto part = dir / (name + ".part");
    // A leftover that will not go is no reason to fail: the model itself is gone.
    if (std::filesystem::exists(part, ec)) ::unlink(part.c_str());
    return Json(nullptr);
}

Result<Json> stt_download_model(SttState& state, const ModelArgs& args,
                                const std::function<void(const Json&)>& emit,
                                const std::function<bool()>& stopping) {
    const auto name = TRY(stt_model_file_name(args.model));
    const auto dir = TRY(stt_models_dir());
    const auto target = dir / name;
    struct stat st {};
    // Anything already at the target ends the call with success, without a transfer or a progress
    // event. lstat does not follow links, so a link counts by itself.
    if (::lstat(target.c_str(), &st) == 0) return Json(nullptr);

    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail("create models dir: " + os_error_text(ec));

    {
        std::lock_guard lock(state.downloading_mu);
        // Test and claim are one insert under the lock, so of two calls for the same model one
        // gets through; different models can download side by side.
        if (!state.downloading.insert(args.model).second)
            return fail("model '" + args.model + "' is already downloading");
    }
    // Created only after the insert succeeded: in a refused call its destructor would erase the
    // running download's entry.
    DownloadingMark mark(state, args.model);
    const SttConfig config = state.config;
    auto log = log::get(kLogTarget);
    log->info("stt download of {} started", args.model);
    auto done = transfer(config, args.model, target, emit, stopping);
    if (done)
        log->info("stt download of {} finished", args.model);
    else
        log->warn("stt download of {} failed: {}", args.model, done.error());
    return done;
}

}  // namespace tavro::stt
