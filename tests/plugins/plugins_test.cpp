// Reading the agent's plugin and marketplace listings, and the connector command lines.
#include <gtest/gtest.h>

#include "modules/plugins/connectors.hpp"
#include "modules/plugins/plugins.hpp"

using namespace tavro::plugins;
using tavro::Json;

// Feeds literal text to the two listing parsers and the two command-line helpers and compares
// whole results. The parsers reduce the agent's JSON to records with a fixed set of keys, or
// return an error that names the listing and, for a bad record, its position. The splitter turns a
// typed line into words by shell-like quoting without expanding variables. The argument builder
// relies on the same quoting when it is given a local command.
TEST(PluginList, Records) {
    const auto list = parse_plugin_list(R"(

  [{"id":"fmt@tools","version":"1.2","scope":"project","enabled":true,"mcpServers":{"a":{},"b":{}}},
   {"id":"two@at@sign","mcpServers":[1,2]},
   {"id":"bare","mcpServers":null,"extra":{"ignored":true}},
   {"id":"trailing@","mcpServers":{}}]
)");
    ASSERT_TRUE(list.ok()) << list.error();
    // Comparing the dumped text checks key order as well as values. The id is cut at its first
    // "@", so "two@at@sign" gives "two" and "at@sign", and an id without one is all name. Absent
    // fields become an empty string or false, and unknown ones are dropped. Only an object's
    // entries count as servers: the array [1,2] and null both give 0.
    EXPECT_EQ(
        list->dump(),
        R"([{"id":"fmt@tools","name":"fmt","marketplace":"tools","version":"1.2","scope":"project","enabled":true,"mcpServerCount":2},)"
        R"({"id":"two@at@sign","name":"two","marketplace":"at@sign","version":"","scope":"","enabled":false,"mcpServerCount":0},)"
        R"({"id":"bare","name":"bare","marketplace":"","version":"","scope":"","enabled":false,"mcpServerCount":0},)"
        R"({"id":"trailing@","name":"trailing","marketplace":"","version":"","scope":"","enabled":false,"mcpServerCount":0}])");
    EXPECT_EQ(parse_plugin_list("[]").value(), Json::array());
}

// One bad record fails the whole listing, and elements are counted from 0. A missing `version` is
// fine, as the records above show, but an explicit null is an error. For the trailing text, column
// 6 is the "a" of "[] tra": "tr" could still begin the literal true, and the "a" rules that out.
TEST(PluginList, ParseErrors) {
    const std::string prefix = "Couldn't read the plugin list: ";
    struct Case {
        const char* output;
        const char* why;
    } cases[] = {
        {"", "empty output, expected a JSON array"},
        {"  \n", "empty output, expected a JSON array"},
        {R"({"id":"x"})", "expected a JSON array, found map"},
        {R"([{"version":"1"}])", "element 0: missing field `id`"},
        {R"([{"id":"a"},{"id":"b","version":null}])",
         "element 1: `version` is null, expected a string"},
        {R"([{"id":"a","enabled":"yes"}])",
         "element 0: `enabled` is string \"yes\", expected a boolean"},
        {R"([1])", "element 0: expected an object, found integer `1`"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_plugin_list(c.output).error(), prefix + c.why) << c.output;
    // Text after the array, and bytes that were not UTF-8 (replaced before reading).
    EXPECT_EQ(parse_plugin_list("[] trailing").error(),
              prefix +
                  "parse error at line 1, column 6: syntax error while parsing value - invalid "
                  "literal; last read: '[] tra'; expected end of input");
    // The bytes EF BF BD are U+FFFD, the replacement character, and pass through as ordinary text.
    EXPECT_EQ(parse_plugin_list("[{\"id\":\"a\xEF\xBF\xBD\"}]")->at(0)["id"], "a\xEF\xBF\xBD");
}

TEST(MarketplaceList, OriginIsTheFirstPresentOfUrlRepoPath) {
    const auto list = parse_marketplace_list(
        R"([{"name":"a","source":"github","url":"https://u","repo":"o/r"},{"name":"b","path":"/p","url":null},{"name":"c"}])");
    ASSERT_TRUE(list.ok()) << list.error();
    // Record b has a null `url`, which counts as absent here, so its path is used. Record c has
    // none of the three and gets an empty origin.
    EXPECT_EQ(
        list->dump(),
        R"([{"name":"a","source":"github","origin":"https://u"},{"name":"b","source":"","origin":"/p"},{"name":"c","source":"","origin":""}])");
    EXPECT_EQ(parse_marketplace_list(R"([{"name":"a","source":{"x":1}}])").error(),
              "Couldn't read the marketplace list: element 0: `source` is map, expected a string");
}

// Unicode blanks such as U+00A0 and U+3000 separate words too. In 'it'\''s' the first quote closes
// after "it", the bare \' adds a quote character and 's' follows, which gives "it's". The Windows
// path keeps its backslashes because \t and \s are not escapes inside double quotes. An empty pair
// of quotes makes an empty word, while a blank line makes no words.
TEST(SplitCommandLine, ShellQuoting) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"npx -y  @scope/server\t--flag", {"npx", "-y", "@scope/server", "--flag"}},
        {R"(node "/opt/my tools/server.js" --name 'a b')",
         {"node", "/opt/my tools/server.js", "--name", "a b"}},
        {R"(run a\ b "q\"uote" 'it'\''s' "$HOME" '')",
         {"run", "a b", "q\"uote", "it's", "$HOME", ""}},
        {"x\u00a0y\u3000z", {"x", "y", "z"}},
        {R"("C:\tools\srv.exe")", {R"(C:\tools\srv.exe)"}},
        // Quoted and bare runs next to each other make one word.
        {R"(a"b c"d'e f'g)", {"ab cde fg"}},
        {R"("it's" 'say "hi"')", {"it's", R"(say "hi")"}},
        // Inside double quotes only \" \\ \$ \` lose their backslash; inside single quotes none.
        {R"("a\\b\$c\`d\x" 'e\f')", {R"(a\b$c`d\x)", R"(e\f)"}},
        // A backslash-newline joins lines; a last lone backslash stays.
        {"node \\\n  srv.js --x\\", {"node", "srv.js", "--x\\"}},
        {"srv --name=\"my srv\"", {"srv", "--name=my srv"}},
        {"", {}},
        {" \t ", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_command_line(c.line).value(), c.words) << c.line;
    EXPECT_EQ(split_command_line("node 'open").error(), "The command has an unclosed quote.");
    EXPECT_EQ(split_command_line("node \"open").error(), "The command has an unclosed quote.");
    // The backslash takes the second quote as a character, so the word is still open at the end.
    EXPECT_EQ(split_command_line(R"(a "b\")").error(), "The command has an unclosed quote.");
    // The middle two quotes close one run and open another, which never ends.
    EXPECT_EQ(split_command_line("'it''s").error(), "The command has an unclosed quote.");
}

TEST(McpAddArguments, RemoteAndLocal) {
    McpAddInput in{"github", "remote", " https://mcp.example/x ", "user", "/ignored", std::nullopt};
    // The address is trimmed and follows "--", so it can't be read as an option. With no transport
    // given, "http" is used, and "/ignored" doesn't reach the arguments.
    EXPECT_EQ(mcp_add_arguments(in).value(),
              (std::vector<std::string>{"mcp", "add", "github", "--scope", "user", "--transport",
                                        "http", "--", "https://mcp.example/x"}));
    // Index 6 is the word after "--transport", counting "mcp" as 0.
    in.transport = "sse";
    EXPECT_EQ(mcp_add_arguments(in)->at(6), "sse");
    // The match is case-sensitive, so "SSE" falls back to "http".
    in.transport = "SSE";
    EXPECT_EQ(mcp_add_arguments(in)->at(6), "http");
    in = {"files", "Remote", "npx  -y\t@mcp/server-files '/srv/my files'", "project", "/p", "sse"};
    // "Remote" with a capital is not "remote", so the value is split as a local command, and
    // neither "/p" nor "sse" shows up in the result.
    EXPECT_EQ(mcp_add_arguments(in).value(),
              (std::vector<std::string>{"mcp", "add", "files", "--scope", "project", "--", "npx",
                                        "-y", "@mcp/server-files", "/srv/my files"}));
    // A quoted empty word is still a word, so it is kept as the last argument.
    in.value = "''";
    EXPECT_EQ(mcp_add_arguments(in).value().back(), "");
}
