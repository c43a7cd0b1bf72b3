// Secrets in a private GNOME Keyring on a private session bus (tests/secrets/secret_service.sh
// keyring starts both for this binary).
#include "modules/secrets/secrets.hpp"

#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include "ipc_test_util.hpp"

namespace tavro::secrets {
namespace {

const std::string kService = "tavro-ai";

// Writes an item the way another program (or a broken writer) would, bypassing our commands.
void store_raw(const char* schema_name, const std::string& service, const std::string& account,
               std::string_view bytes) {
    SecretSchema schema{};
    schema.name = schema_name;
    schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()),
                                          "application/octet-stream");
    GError* error = nullptr;
    secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, "raw", value, nullptr,
                                      &error, "service", service.c_str(), "account",
                                      account.c_str(), nullptr);
    secret_value_unref(value);
    ASSERT_EQ(error, nullptr) << error->message;
}

std::string err(const Result<Json>& r) {
    return r ? "ok: " + r->dump() : r.error();
}

TEST(Secrets, RoundTrip) {
    SecretsState state;
    EXPECT_EQ(*secrets_get(state, {kService, "anthropic-api-key"}), nullptr);
    EXPECT_EQ(err(secrets_delete(state, {kService, "anthropic-api-key"})),
              "No matching entry found in secure storage");

    ASSERT_EQ(err(secrets_set(state, {kService, "anthropic-api-key", {"sk-ant-first"}})),
              "ok: null");
    ASSERT_EQ(err(secrets_set(state, {kService, "anthropic-api-key", {"sk-ant-second"}})),
              "ok: null");
    EXPECT_EQ(*secrets_get(state, {kService, "anthropic-api-key"}), "sk-ant-second");
    ASSERT_TRUE(secrets_set(state, {kService, "compat-e1-api-key", {""}}));
    EXPECT_EQ(*secrets_get(state, {kService, "compat-e1-api-key"}), "");

    auto all = secrets_get_all(state, {kService,
                                       {"anthropic-api-key", "ollama-api-key", "compat-e1-api-key",
                                        "anthropic-api-key", std::string(514, 'a')}});
    ASSERT_TRUE(all);
    EXPECT_EQ(all->dump(), R"(["sk-ant-second",null,"","sk-ant-second",null])");
    EXPECT_EQ(secrets_get_all(state, {kService, {}})->dump(), "[]");

    ASSERT_EQ(err(secrets_delete(state, {kService, "anthropic-api-key"})), "ok: null");
    EXPECT_EQ(*secrets_get(state, {kService, "anthropic-api-key"}), nullptr);
}

TEST(Secrets, LimitsComeBeforeTheStore) {
    SecretsState state;
    std::string units_1280;
    for (int i = 0; i < 640; ++i) units_1280 += "\xF0\x9F\x94\x91";  // U+1F511: two units each
    EXPECT_EQ(err(secrets_set(state, {kService, "k", {units_1280}})), "ok: null");
    EXPECT_EQ(*secrets_get(state, {kService, "k"}), units_1280);
    EXPECT_EQ(err(secrets_set(state, {kService, "k", {units_1280 + "x"}})),
              "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
    EXPECT_EQ(err(secrets_set(state, {kService, "k", {std::string(1280, 'p')}})), "ok: null");

    const std::string long_account(514, 'a');
    const std::string user_text = "Attribute 'user' is longer than platform limit of 513 chars";
    EXPECT_EQ(err(secrets_get(state, {kService, long_account})), user_text);
    EXPECT_EQ(err(secrets_set(state, {kService, long_account, {"x"}})), user_text);
    EXPECT_EQ(err(secrets_delete(state, {kService, long_account})), user_text);
    EXPECT_EQ(err(secrets_set(state, {kService, std::string(513, 'a'), {"x"}})), "ok: null");
}

TEST(Secrets, OnlyTheApplicationsOwnSecrets) {
    SecretsState state;
    const std::string refused =
        "Attribute service is invalid: only this application's own services can be used";
    for (const char* service : {"", "gnome-keyring", "Tavro-AI", "tavro-ai "}) {
        EXPECT_EQ(err(secrets_get(state, {service, "anthropic-api-key"})), refused) << service;
        EXPECT_EQ(err(secrets_set(state, {service, "a", {"x"}})), refused) << service;
        EXPECT_EQ(err(secrets_delete(state, {service, "a"})), refused) << service;
        EXPECT_EQ(err(secrets_get_all(state, {service, {"a"}})), refused) << service;
    }
    // Another program's item with the same attributes is not ours to read or remove.
    store_raw("org.example.Other", kService, "openrouter-api-key", "their-secret");
    EXPECT_EQ(*secrets_get(state, {kService, "openrouter-api-key"}), nullptr);
    EXPECT_EQ(err(secrets_delete(state, {kService, "openrouter-api-key"})),
              "No matching entry found in secure storage");
}

TEST(Secrets, StoredBytesThatAreNotText) {
    SecretsState state;
    store_raw("app.tavro.desktop.Credential", kService, "broken", std::string("\xff\xfe\x00", 3));
    EXPECT_EQ(err(secrets_get(state, {kService, "broken"})), "Data is not UTF-8 encoded");
    EXPECT_EQ(secrets_get_all(state, {kService, {"broken"}})->dump(), "[null]");
    EXPECT_EQ(err(secrets_delete(state, {kService, "broken"})), "ok: null");
}

TEST(Secrets, ThroughTheCommands) {
    App app(std::nullopt);
    auto set = test::call_command(app, "secrets_set",
                                  Json{{"service", "tavro-ai"},
                                       {"account", "openai-compatible-api-key"},
                                       {"password", std::string("key \xc3\xa9\0 tail", 12)}});
    ASSERT_TRUE(set.ok) << set.value;
    auto get =
        test::call_command(app, "secrets_get",
                           Json{{"service", "tavro-ai"}, {"account", "openai-compatible-api-key"}});
    ASSERT_TRUE(get.ok);
    EXPECT_EQ(get.value, std::string("key \xc3\xa9\0 tail", 12));
    auto all = test::call_command(
        app, "secrets_get_all",
        Json{{"service", "tavro-ai"}, {"accounts", {"openai-compatible-api-key", "none"}}});
    EXPECT_EQ(all.value.size(), 2u);
    EXPECT_EQ(all.value[1], nullptr);
    auto del =
        test::call_command(app, "secrets_delete",
                           Json{{"service", "tavro-ai"}, {"account", "openai-compatible-api-key"}});
    EXPECT_TRUE(del.ok);
    auto missing = test::call_command(app, "secrets_get", Json{{"service", "tavro-ai"}});
    EXPECT_FALSE(missing.ok);
}

// A name is cut at a NUL by the store's C calls: "k3\0x" would be account "k3".
TEST(Secrets, AnAccountWithANulIsRefusedAndTheAccountBeforeItKept) {
    App app(std::nullopt);
    auto first = test::call_command(
        app, "secrets_set", Json{{"service", "tavro-ai"}, {"account", "k3"}, {"password", "one"}});
    ASSERT_TRUE(first.ok) << first.value;
    for (const char* command : {"secrets_set", "secrets_delete"}) {
        auto cut = test::call_command(app, command,
                                      Json{{"service", "tavro-ai"},
                                           {"account", std::string("k3\0x", 4)},
                                           {"password", "two"}});
        EXPECT_FALSE(cut.ok) << command;
        EXPECT_EQ(cut.value, Json(std::string("invalid args `account` for command `") + command +
                                  "`: invalid value: a string holding U+0000, expected a string "
                                  "without NUL characters"));
    }
    auto get =
        test::call_command(app, "secrets_get", Json{{"service", "tavro-ai"}, {"account", "k3"}});
    EXPECT_EQ(get.value, "one");
}

}  // namespace
}  // namespace tavro::secrets
