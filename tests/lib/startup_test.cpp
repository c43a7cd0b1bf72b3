// Start-up's own pieces: the managed states in their order, and the thread that builds the
// application context.
#include <pthread.h>

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "config/asset_table.hpp"
#include "lib/app.hpp"
#include "lib/startup_context.hpp"

namespace tavro {
namespace {

TEST(Startup, ManagedStatesAreMadeInStartUpOrder) {
    App app(std::nullopt);
    // Members are constructed in the order they are laid out.
    const void* order[] = {
        &app.pty,    &app.shell, &app.secrets,        &app.fs_watch, &app.history,   &app.lsp,
        &app.claude, &app.stt,   &app.content_search, &app.registry, &app.launch_dir};
    // Comparing neighbours is enough to prove the whole order: with shell and secrets swapped in
    // App, the check fails at state 2.
    for (size_t i = 1; i < std::size(order); ++i) {
        EXPECT_LT(order[i - 1], order[i]) << "state " << i;
    }
}

// The callback records facts about its own thread in the test's locals, which are read only after
// build_context_on_thread has handed back its result.
TEST(Startup, TheContextIsBuiltOnItsOwnThreadWithAnEightMebibyteStack) {
    size_t stack = 0;
    std::string name;
    bool other_thread = false;
    const pthread_t main = pthread_self();
    auto context = build_context_on_thread([&]() -> Result<config::Context> {
        pthread_attr_t attr;
        // Reads the attributes of the running thread, not the defaults; if this fails, stack stays
        // 0 and the size check below fails too.
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstacksize(&attr, &stack);
            pthread_attr_destroy(&attr);
        }
        // Linux thread names hold at most 15 bytes and a terminator, so 16 is enough;
        // "tavro-context" takes 13.
        char buf[16] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        name = buf;
        other_thread = !pthread_equal(main, pthread_self());
        // Static, so the table outlives the callback and a context that referred to it would stay
        // valid.
        static const config::AssetTable kNoAssets{};
        return config::generate_context(kNoAssets);
    });
    ASSERT_TRUE(context.ok()) << context.error();
    EXPECT_TRUE(other_thread);
    EXPECT_EQ(stack, size_t{8} * 1024 * 1024);
    EXPECT_EQ(name, "tavro-context");
    // Asserted, not just expected, because the next line indexes the first window.
    ASSERT_EQ(context->config.windows.size(), 1u);
    EXPECT_EQ(context->config.windows[0].title, "Tavro");
    EXPECT_TRUE(context->permissions.allowed_commands.contains("plugin:window|start_dragging"));
}

// An exception leaving a thread's function would end the process, so it has to come back as an
// error. Its own text, "boom", gives way to a fixed message, while an error the callback returns
// passes through unchanged.
TEST(Startup, AContextThatThrowsOrFailsIsAnError) {
    auto thrown = build_context_on_thread(
        []() -> Result<config::Context> { throw std::runtime_error("boom"); });
    ASSERT_FALSE(thrown.ok());
    EXPECT_EQ(thrown.error(), "the generated application context panicked during creation");
    auto failed =
        build_context_on_thread([]() -> Result<config::Context> { return fail("bad version"); });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "bad version");
}

}  // namespace
}  // namespace tavro
