// The command history on large files: a 26 MB bash history (with time stamps) and a 45 MB zsh
// history (extended format), made up here from a vocabulary of everyday commands with mostly
// distinct arguments. Times the first load, then each kind of look-up the input bar and the
// palette make (suggestion, history list, command names, a recorded command), and a look-up
// right after the shells appended to their files. Target: every look-up within 50 ms.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "modules/history/history.hpp"
#include "results.hpp"

namespace fs = std::filesystem;
using namespace tavro;
using Clock = std::chrono::steady_clock;

namespace {

// Decimal megabytes, as in the / 1e6 of the printed sizes. The writers stop at the first entry
// that reaches the limit, so a file overshoots by less than one entry.
constexpr size_t kBashBytes = 26'000'000;
constexpr size_t kZshBytes = 45'000'000;

// Builds a verb followed by one to four words, the last with a number attached, such as "git
// status src main-4711". The number is what makes most commands distinct, while the small
// vocabulary keeps many of them sharing prefixes and words.
std::string command(std::mt19937& rng) {
    static const char* const kVerbs[] = {"git status",
                                         "git commit -m",
                                         "git checkout",
                                         "git log --oneline",
                                         "git push origin",
                                         "docker compose up",
                                         "docker run --rm -it",
                                         "kubectl get pods -n",
                                         "kubectl logs -f",
                                         "npm run",
                                         "npm install",
                                         "cargo build --release",
                                         "make -j8",
                                         "cd",
                                         "ls -la",
                                         "grep -rn",
                                         "rg",
                                         "vim",
                                         "python3 -m pytest",
                                         "ssh",
                                         "curl -sS",
                                         "tar xzf",
                                         "find . -name",
                                         "journalctl -u"};
    static const char* const kWords[] = {"src",       "main",      "test",   "api",     "web",
                                         "deploy",    "Build",     "config", "feature", "fix",
                                         "README.md", "server.py", "app",    "db",      "cache"};
    // These distributions include both ends, hence the - 1 on the array sizes.
    std::uniform_int_distribution<size_t> verb(0, std::size(kVerbs) - 1),
        word(0, std::size(kWords) - 1), n(0, 99999), args(0, 3);
    std::string c = kVerbs[verb(rng)];
    const size_t k = args(rng);
    // Runs k + 1 times: k = 0 still adds one word, and that word then carries the number.
    for (size_t i = 0; i <= k; ++i) {
        c += ' ';
        c += kWords[word(rng)];
        if (i == k) c += "-" + std::to_string(n(rng));
    }
    return c;
}

// Writes two lines for each command, the time stamp as a comment and then the command:
// "#1600000007" comes first, since the time is raised before it is printed. The rng is taken by
// reference, so the draws carry on into the next file.
void write_bash(const fs::path& file, std::mt19937& rng) {
    std::ofstream out(file, std::ios::binary);
    size_t bytes = 0;
    int64_t t = 1'600'000'000;
    while (bytes < kBashBytes) {
        const std::string line = "#" + std::to_string(t += 7) + "\n" + command(rng) + "\n";
        out << line;
        bytes += line.size();
    }
}

// Writes the extended format, where stamp, duration and command share one line: ": 1650000005:0;"
// followed by the command. The duration is always 0.
void write_zsh(const fs::path& file, std::mt19937& rng) {
    std::ofstream out(file, std::ios::binary);
    size_t bytes = 0;
    int64_t t = 1'650'000'000;
    while (bytes < kZshBytes) {
        const std::string line = ": " + std::to_string(t += 5) + ":0;" + command(rng) + "\n";
        out << line;
        bytes += line.size();
    }
}

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Takes a copy, so the samples stay in call order for their owner. An empty list gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main() {
    // The process id keeps the directories of runs at the same time apart.
    const fs::path home =
        fs::temp_directory_path() / ("tavro-history-bench-" + std::to_string(getpid()));
    fs::create_directories(home);
    // A fixed seed, so runs built with the same standard library get the same commands. Both files
    // draw from this one generator, so swapping the two writers would change their contents.
    std::mt19937 rng(42);
    write_bash(home / ".bash_history", rng);
    write_zsh(home / ".zsh_history", rng);
    const auto size_mb = [&](const char* name) {
        return static_cast<double>(fs::file_size(home / name)) / 1e6;
    };
    std::printf("history files: %.1f MB bash, %.1f MB zsh\n", size_mb(".bash_history"),
                size_mb(".zsh_history"));

    history::HistoryState state;
    // Only home is set, and it points at the made-up files; the other sources are left unset.
    history::Sources sources{.home = home,
                             .histfile = std::nullopt,
                             .xdg_data_home = std::nullopt,
                             .path = std::nullopt};
    auto t0 = Clock::now();
    // Timed by itself and before any look-up, so the cost of reading the files does not land in
    // the first suggestion's time.
    state.load_from(sources);
    const double load_ms = ms_since(t0);
    size_t entries = 0;
    state.with_loaded([&](history::HistoryIndex& index, const auto&) { entries = index.size(); });
    std::printf("first load: %.0f ms, %zu distinct commands\n", load_ms, entries);

    // What the bar and the palette ask while a user types.
    const char* const kLines[] = {
        "g",         "gi",   "git",       "git s",      "git c", "dock", "docker compose u",
        "kubectl l", "cd s", "npm run w", "zzz-nothing"};
    const char* const kQueries[] = {
        "", "git", "deploy-1", "BUILD", "docker compose up src", "zzz-nothing"};
    const char* const kPrefixes[] = {"", "g", "do", "zz"};
    std::vector<double> suggest, list, names, record, all;
    // Five rounds give 55 suggestions, 30 lists, 25 command-name look-ups (four prefixes and one
    // repeat after the record) and 5 records.
    for (int round = 0; round < 5; ++round) {
        for (const char* line : kLines) {
            t0 = Clock::now();
            (void)history::history_suggest(state, {line});
            suggest.push_back(ms_since(t0));
        }
        for (const char* q : kQueries) {
            t0 = Clock::now();
            (void)history::history_list(state, {q, 200});
            list.push_back(ms_since(t0));
        }
        for (const char* p : kPrefixes) {
            t0 = Clock::now();
            (void)history::history_commands(state, {p, p[0] == '\0' ? 2000 : 50});
            names.push_back(ms_since(t0));
        }
        // The round number makes the text differ each time, so no round records the same line as
        // the one before.
        t0 = Clock::now();
        (void)history::history_record(state, {"git status --short " + std::to_string(round)});
        record.push_back(ms_since(t0));
        // Typing right after a run asks again, with the recorded command's words re-ranked.
        t0 = Clock::now();
        (void)history::history_commands(state, {"", 2000});
        names.push_back(ms_since(t0));
    }
    // The shells append to their files meanwhile.
    {
        // The inner scope closes the stream, which flushes it; otherwise the new lines could still
        // sit in its buffer when the timed look-up runs.
        std::ofstream zsh(home / ".zsh_history", std::ios::app);
        // The stamp is later than any written above, so these count as the newest entries. The
        // running number keeps the 20 commands distinct.
        for (int i = 0; i < 20; ++i) zsh << ": 1999999999:0;appended-command " << i << "\n";
    }
    t0 = Clock::now();
    // The limit of 200 is well above the 20 appended lines, so it cannot cut the count checked at
    // the end.
    const auto after = history::history_list(state, {"appended-command", 200});
    const double append_ms = ms_since(t0);
    // A look-up without a result counts as 0 found, which makes the exit status 1.
    const size_t appended = after ? after->size() : 0;
    // Puts the samples of every kind in one list, and with the look-up after the appends it holds
    // 55 + 30 + 25 + 5 + 1 = 116. The first load is left out and recorded by itself. Suggestions
    // are nearly half of the samples, so they weigh most in the overall median.
    for (auto* v : {&suggest, &list, &names, &record}) all.insert(all.end(), v->begin(), v->end());
    all.push_back(append_ms);

    // Needs a non-empty list, because the result of max_element is dereferenced.
    const auto show = [](const char* what, const std::vector<double>& v) {
        std::printf("%-28s median %7.2f ms  worst %7.2f ms  (%zu calls)\n", what, median(v),
                    *std::max_element(v.begin(), v.end()), v.size());
    };
    show("suggestion", suggest);
    show("history list", list);
    show("command names", names);
    show("record", record);
    std::printf("%-28s %7.2f ms (%zu appended commands found)\n", "look-up after appends",
                append_ms, appended);

    const std::string note =
        std::to_string(entries) + " distinct commands from 26 MB bash + 45 MB zsh";
    bench::record({.id = "history.load",
                   .figure = "history: first load of 26 MB bash + 45 MB zsh",
                   .tavro = load_ms,
                   .unit = "ms",
                   .note = note});
    bench::record({.id = "history.lookup_median",
                   .figure = "history: look-up, median",
                   .tavro = median(all),
                   .unit = "ms",
                   .note = note});
    bench::record(
        {.id = "history.lookup_worst",
         .figure = "history: look-up, worst (suggest, list, names, record, after appends)",
         .tavro = *std::max_element(all.begin(), all.end()),
         .unit = "ms",
         .note = note});
    fs::remove_all(home);
    // The exit status says whether all 20 appended commands were found, not whether the look-ups
    // met their time target.
    return appended == 20 ? 0 : 1;
}
