// With no Secret Service (no session bus, or a bus on which nothing provides the service) every
// secrets command fails with one clear error, and nothing is kept anywhere else.
#include <filesystem>

#include <gtest/gtest.h>

#include "modules/secrets/secrets.hpp"

namespace tavro::secrets {
namespace {

TEST(SecretsUnavailable, ClearErrorAndNoFallback) {
    SecretsState state;
    const std::string prefix = "Couldn't access platform secure storage: ";
    auto set = secrets_set(state, {"tavro-ai", "anthropic-api-key", {"sk-ant-unstored"}});
    ASSERT_FALSE(set);
    EXPECT_TRUE(set.error().starts_with(prefix)) << set.error();
    EXPECT_EQ(set.error().find("sk-ant-unstored"), std::string::npos);
    auto get = secrets_get(state, {"tavro-ai", "anthropic-api-key"});
    ASSERT_FALSE(get);
    EXPECT_TRUE(get.error().starts_with(prefix)) << get.error();
    auto del = secrets_delete(state, {"tavro-ai", "anthropic-api-key"});
    ASSERT_FALSE(del);
    EXPECT_TRUE(del.error().starts_with(prefix)) << del.error();
    EXPECT_EQ(secrets_get_all(state, {"tavro-ai", {"a", "b"}})->dump(), "[null,null]");

    // Nothing landed in the (private) home folder instead.
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(getenv("HOME"), ec)) {
        ADD_FAILURE() << "unexpected file " << e.path();
    }
}

TEST(SecretsUnavailable, ExitEndsWaitingCalls) {
    SecretsState state;
    state.shutdown();
    auto get = secrets_get(state, {"tavro-ai", "anthropic-api-key"});
    ASSERT_FALSE(get);
    EXPECT_EQ(get.error(), "Couldn't access platform secure storage: the application is exiting");
}

}  // namespace
}  // namespace tavro::secrets
