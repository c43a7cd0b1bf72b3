#pragma once
// The command table: each name with its path (sync or async) and its handler. A handler takes
// its command's declared arguments (see base/args.hpp), read before it runs:
//
//   d.add("pty_resize", Mode::Sync, [](App& app, pty::ResizeArgs a) -> Result<Json> { ... });
//
// or, for a command that reads its call itself (headers, a raw body), `const Args&`.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "base/args.hpp"
#include "base/call.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace tavro {

struct App;

// Where a command runs. Sync: in call order on the serial command thread ("tavro-commands"),
// for quick work whose order matters (a save). Terminal: the terminal sessions' own commands, in
// call order on their own lane ("tavro-terminal"), so a keystroke's `pty_write` never waits
// behind a slow synchronous command. Async: on the blocking pool (child processes, the network,
// anything that may wait).
enum class Mode { Sync, Async, Terminal };

using Handler = std::function<Result<Json>(App& app, const Args& args)>;

namespace detail {
// The argument type of a handler `F`: what its call operator takes after App&.
template <class M>
struct HandlerArg;
template <class C, class R, class A>
struct HandlerArg<R (C::*)(App&, A) const> {
    using type = std::remove_cvref_t<A>;
};
template <class C, class R, class A>
struct HandlerArg<R (C::*)(App&, A)> {
    using type = std::remove_cvref_t<A>;
};
template <class F>
using handler_arg_t = typename HandlerArg<decltype(&F::operator())>::type;
}  // namespace detail

class Dispatcher {
  public:
    explicit Dispatcher(App& app);
    ~Dispatcher();

    void add(std::string name, Mode mode, Handler handler);

    // A handler of declared arguments: they are read (and every argument error answered) before
    // the handler runs.
    template <class F>
    requires(!std::is_same_v<detail::handler_arg_t<F>, Args>) void add(std::string name, Mode mode,
                                                                       F handler) {
        using A = detail::handler_arg_t<F>;
        docs_[name] = &describe_args<A>;
        add(std::move(name), mode,
            Handler([handler = std::move(handler)](App& app, const Args& args) -> Result<Json> {
                return handler(app, TRY(args.read<A>()));
            }));
    }

    // Declared arguments, and the call itself for what is not an argument (its page, headers).
    template <class A>
    void add(std::string name, Mode mode, Result<Json> (*fn)(App&, A, const Args&)) {
        docs_[name] = &describe_args<A>;
        add(std::move(name), mode, Handler([fn](App& app, const Args& args) -> Result<Json> {
                return fn(app, TRY(args.read<A>()), args);
            }));
    }

    // A module function over the part of the application it works on, with its declared
    // arguments: `d.add("git_stage", Mode::Async, &App::registry, git::git_stage);`
    template <class Ctx, class A>
    void add(std::string name, Mode mode, Ctx App::*part, Result<Json> (*fn)(Ctx&, const A&)) {
        add(std::move(name), mode,
            [part, fn](App& app, A a) -> Result<Json> { return fn(app.*part, a); });
    }

    // A module function that needs nothing of the application.
    template <class A>
    void add(std::string name, Mode mode, Result<Json> (*fn)(const A&)) {
        add(std::move(name), mode, [fn](App&, A a) -> Result<Json> { return fn(a); });
    }

    bool has(std::string_view name) const;

    // Each command's declared arguments by name (described when asked, not at start-up); null
    // for one that reads its call itself.
    using DescribeArgs = tavro::DescribeArgs;
    const std::map<std::string, DescribeArgs>& docs() const { return docs_; }

    // Answers the call exactly once: "Command {} not found" for an unknown name. Synchronous
    // commands run in call order on the serial command thread, the terminal's in call order on
    // their lane, asynchronous ones on the pool.
    void dispatch(std::shared_ptr<Call> call);
    // dispatch, as the router's sink for the application's commands.
    std::function<void(std::shared_ptr<Call>)> sink();

    // Runs a handler on the calling thread (tests; the transports use dispatch).
    void run_now(const std::shared_ptr<Call>& call);

    BlockingPool& blocking() { return *blocking_; }

  private:
    struct Entry {
        Mode mode;
        Handler handler;
    };
    class Lane;
    void run_entry(const Entry& entry, const std::shared_ptr<Call>& call);

    App& app_;
    std::atomic<bool> first_call_{true};
    std::unordered_map<std::string, Entry> table_;
    std::map<std::string, DescribeArgs> docs_;
    std::unique_ptr<BlockingPool> blocking_;
    std::unique_ptr<Lane> serial_;
    std::unique_ptr<Lane> terminal_;
};

}  // namespace tavro
