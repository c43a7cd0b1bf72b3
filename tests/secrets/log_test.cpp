// An API key never reaches a log line, an error text or a file: the real app (headless, over
// its loopback transport, with a private keyring) stores, reads and uses a key, fails in the
// ways a key could leak, and then every file it wrote and everything it printed is searched.
#include <signal.h>
#include <unistd.h>

#include <curl/curl.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "net/test_server.hpp"
#include "platform/process.hpp"
#include "test_util.hpp"

namespace tavro {
namespace {

using test::SeenRequest;
using test::ServerConn;
using test::TestServer;

size_t collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

struct Answer {
    long status = 0;
    Json value;
};

// One command call through the loopback transport, as a page makes it.
Answer invoke(const std::string& origin, const std::string& token, const std::string& command,
              const Json& args) {
    CURL* c = curl_easy_init();
    std::string url = origin + "/ipc/" + command, body = args.dump(), out;
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &out);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    Answer a;
    if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &a.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    a.value = Json::parse(out, nullptr, false);
    return a;
}

std::string drain(platform::UniqueFd& fd) {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd.get(), buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
}

TEST(SecretsLog, AKeyNeverAppearsInLogsErrorsOrFiles) {
    std::mt19937_64 rng(std::random_device{}());
    const std::string key = fmt::format("sk-ant-api03-{:016x}{:016x}", rng(), rng());

    test::TempDir dir;
    TestServer other(
        [](const SeenRequest&, ServerConn& c) { c.respond(401, {}, R"({"error":"bad key"})"); });
    TestServer server([&](const SeenRequest&, ServerConn& c) {
        c.respond(302, {{"Location", other.url("/v1/messages", "localhost")}}, "");
    });

    platform::SpawnOptions spawn;
    spawn.program = TAVRO_BINARY;
    spawn.args = {TAVRO_BINARY, "--headless", "--loopback=0",
                  "--loopback-url-file=" + (dir / "url").string()};
    for (const char* v : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        spawn.env.emplace_back(v, (dir / "app" / v).string());
    }
    for (const char* v :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        spawn.env.emplace_back(v, std::nullopt);
    }
    auto child = platform::spawn(spawn);
    ASSERT_TRUE(child) << child.error();
    std::string out, err;
    std::thread out_reader([&] { out = drain(child->stdout_pipe()); });
    std::thread err_reader([&] { err = drain(child->stderr_pipe()); });
    // Stops the app (politely first) and collects what it printed; also on a failed assertion.
    auto stop = [&, stopped = false]() mutable {
        if (stopped) return;
        stopped = true;
        kill(child->pid(), SIGTERM);
        if (!child->wait_for(std::chrono::seconds(30))) child->kill();
        out_reader.join();
        err_reader.join();
    };
    struct Guard {
        std::function<void()> f;
        ~Guard() { f(); }
    } guard{[&] { stop(); }};

    std::string page_url;
    for (int i = 0; i < 3000 && page_url.empty(); ++i) {
        page_url = test::read_file(dir / "url");
        if (page_url.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(page_url.empty()) << "the app did not start";
    const auto query = page_url.find("/#token=");
    const std::string origin = page_url.substr(0, query);
    std::string token = page_url.substr(query + 8);
    while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back())))
        token.pop_back();

    const Json secret = {{"service", "tavro-ai"}, {"account", "anthropic-api-key"}};
    Json set = secret;
    set["password"] = key;
    EXPECT_EQ(invoke(origin, token, "secrets_set", set).status, 200);
    EXPECT_EQ(invoke(origin, token, "secrets_get", secret).value, key);
    Json all = {{"service", "tavro-ai"}, {"accounts", {"anthropic-api-key"}}};
    EXPECT_EQ(invoke(origin, token, "secrets_get_all", all).value, Json::array({key}));

    // The key used, and sent on across a redirect to another host (where it is dropped).
    Json use = {{"url", server.url("/v1/messages")},
                {"method", "POST"},
                {"headers", {{"x-api-key", key}, {"authorization", "Bearer " + key}}},
                {"body", Json::array({123, 125})},
                {"allowPrivateNetwork", true}};
    auto used = invoke(origin, token, "ai_http_request", use);
    EXPECT_EQ(used.value["status"], 401) << used.value;
    EXPECT_EQ(server.requests().at(0).header("x-api-key"), key);
    EXPECT_FALSE(other.requests().at(0).has("x-api-key"));

    // Failures that carry the key in their input: none of their texts shows it.
    std::vector<std::pair<std::string, Json>> failing = {
        {"ai_http_request",
         {{"url", server.url()},
          {"method", "GET"},
          {"headers", {{"x-api-key", key + "\r\nInjected: 1"}}},
          {"allowPrivateNetwork", true}}},
        {"ai_http_request",
         {{"url", "http://anthropic:" + key + "@127.0.0.1/"}, {"method", "GET"}}},
        {"ai_http_request",
         {{"url", server.url()}, {"method", key + " X"}, {"allowPrivateNetwork", true}}},
        {"ai_http_stream",
         {{"url", "http://" + key + ".invalid/"},
          {"method", "GET"},
          {"allowPrivateNetwork", true},
          {"onEvent", "__TAVRO_CHANNEL__:1"}}},
        {"secrets_set",
         {{"service", "tavro-ai"}, {"account", "a"}, {"password", key + std::string(3000, 'x')}}},
        {"secrets_set", {{"service", "another-app"}, {"account", "a"}, {"password", key}}},
    };
    for (const auto& [command, args] : failing) {
        auto a = invoke(origin, token, command, args);
        EXPECT_EQ(a.status, 400) << command << ": " << a.value;
        EXPECT_EQ(a.value.dump().find(key), std::string::npos) << command << ": " << a.value;
    }
    EXPECT_EQ(invoke(origin, token, "secrets_delete", secret).status, 200);

    stop();

    EXPECT_EQ(out.find(key), std::string::npos) << out;
    EXPECT_EQ(err.find(key), std::string::npos) << err;
    size_t log_lines = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path() / "app")) {
        if (!e.is_regular_file()) continue;
        const std::string content = test::read_file(e.path());
        EXPECT_EQ(content.find(key), std::string::npos) << e.path();
        if (e.path().filename() == "tavro.log")
            log_lines += std::count(content.begin(), content.end(), '\n');
    }
    EXPECT_GT(log_lines, 0u) << "the app's log was not found";
}

}  // namespace
}  // namespace tavro
