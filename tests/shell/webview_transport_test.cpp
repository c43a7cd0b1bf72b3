// The parts of the in-window transport and the window shell that need no display.
#include "shell/webview_transport.hpp"

#include <gdk/gdk.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/call_builder.hpp"
#include "shell/local_files.hpp"
#include "shell/main_thread.hpp"
#include "shell/window_shell_internal.hpp"

using namespace tavro::shell;
using tavro::Json;

namespace {

// Each byte goes through unsigned char first, or one of 0x80 and above would be sign-extended and
// spoil the higher bits. The bytes 2C 01 00 00 give 44 + 1 * 256 = 300. The caller must make sure
// that four bytes exist at the offset.
uint32_t le32(const std::string& s, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

// Splits a byte stream into (kind, payload) frames; fails the test on a torn frame.
std::vector<std::pair<char, std::string>> parse_frames(const std::string& bytes) {
    std::vector<std::pair<char, std::string>> out;
    size_t at = 0;
    while (at < bytes.size()) {
        // A frame starts with five bytes: the kind and a four-byte length. With fewer left, the
        // loop has to stop, since reading the length would run past the end.
        EXPECT_GE(bytes.size() - at, 5u);
        if (bytes.size() - at < 5) break;
        const uint32_t len = le32(bytes, at + 1);
        // A payload cut short only records a failure: substr takes what is there, and the offset
        // then lies past the end, which ends the loop.
        EXPECT_LE(at + 5 + len, bytes.size());
        out.emplace_back(bytes[at], bytes.substr(at + 5, len));
        at += 5 + len;
    }
    return out;
}

// Reads block and the main loop is not run, so this suits only bytes that the sends themselves put
// into the socket. It may return more than asked for, and less when the stream ends or fails.
std::string read_available(GInputStream* stream, size_t want) {
    std::string out;
    char buf[65536];
    while (out.size() < want) {
        gssize n = g_input_stream_read(stream, buf, sizeof buf, nullptr, nullptr);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// Reads what the connection wrote until `total` bytes are in, running the main loop's writable
// watch in between, as the page would.
std::string drain(GInputStream* stream, size_t total) {
    // There is no deadline: the total must be no more than what will arrive, or the loop does not
    // end.
    std::string got;
    char buf[65536];
    while (got.size() < total) {
        // Dispatches whatever is ready, so that the connection can refill the socket space freed
        // by the last read.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        gssize n = g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(stream), buf,
                                                            sizeof buf, nullptr, nullptr);
        // Zero or a negative count, such as when nothing is there to read yet, just means another
        // round.
        if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

}  // namespace

TEST(WireFormat, FramesCarryKindAndLittleEndianLength) {
    const std::string payload(300, 'x');
    const std::string f = frame_message('T', payload);
    // Five bytes of head plus 300 of payload. A length above 255 needs a second byte, so the byte
    // order is tested too.
    ASSERT_EQ(f.size(), 305u);
    EXPECT_EQ(f[0], 'T');
    EXPECT_EQ(le32(f, 1), 300u);

    // The explicit length keeps the zero byte, at which a plain C string would end. The frame is
    // the kind, the length at 1, the channel id at 5 and the bytes from 9; the length counts the
    // id as well, 4 + 2 = 6. The id has four different bytes, so a swapped order would show.
    const std::string b = frame_binary(0x01020304u, std::string("\x00\xff", 2));
    ASSERT_EQ(b.size(), 5u + 4u + 2u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(le32(b, 1), 6u);
    EXPECT_EQ(le32(b, 5), 0x01020304u);
    EXPECT_EQ(b.substr(9), std::string("\x00\xff", 2));

    // Text that is not UTF-8 still makes a frame (replacement characters), never an exception.
    const std::string t = frame_text(Json{{"data", std::string("\xff\xfe")}});
    EXPECT_EQ(t[0], 'T');
    // The text starts after the five-byte head. The parser refuses invalid UTF-8, so the two raw
    // bytes passed through unchanged would fail here.
    EXPECT_TRUE(Json::accept(t.substr(5)));
}

TEST(Origins, AppUrlIsTheOneHostOnly) {
    EXPECT_TRUE(is_app_url("tavro://localhost"));
    EXPECT_TRUE(is_app_url("tavro://localhost/"));
    EXPECT_TRUE(is_app_url("tavro://localhost/settings.html?tab=models"));
    // A plain prefix comparison would accept this one: the host has to end where "localhost" ends.
    // An explicit port is refused as well.
    EXPECT_FALSE(is_app_url("tavro://localhost.evil/"));
    EXPECT_FALSE(is_app_url("tavro://localhost:80/"));
    EXPECT_FALSE(is_app_url("tavro://other/"));
    EXPECT_FALSE(is_app_url("http://localhost/"));
    EXPECT_FALSE(is_app_url(""));
}

TEST(Origins, OnlyTheAppsOwnDocumentCounts) {
    const std::string app = "tavro://localhost/index.html";
    // The facts are given by position: the page the web view shows, the Origin header, the
    // referrer, the content type, and whether there is a body.
    struct Case {
        const char* what;
        RequestFacts facts;
        bool expected;
    };
    // Some rows work as pairs. "no body" and "body without type" differ only in the last flag, so
    // a missing type is fine just when nothing is sent. "form post" differs from the first row
    // only in its type. The rows without a referrer show that a missing one is refused, whatever
    // the type, while a missing Origin is accepted.
    const std::vector<Case> cases = {
        {"app page, JSON", {app, std::nullopt, app, "application/json", true}, true},
        {"app page, raw bytes", {app, std::nullopt, app, "application/octet-stream", true}, true},
        {"app page, charset",
         {app, std::nullopt, app, "application/json; charset=UTF-8", true},
         true},
        {"app page, own Origin", {app, "tavro://localhost", app, "application/json", true}, true},
        {"app page, no body", {app, std::nullopt, app, std::nullopt, false}, true},
        {"cors fetch of a foreign frame",
         {app, "http://127.0.0.1:5173", "http://127.0.0.1:5173/", "application/json", true},
         false},
        {"no-cors post of a foreign frame",
         {app, std::nullopt, "http://127.0.0.1:5173/", "text/plain;charset=UTF-8", true},
         false},
        {"no-cors post without referrer",
         {app, std::nullopt, std::nullopt, "text/plain;charset=UTF-8", true},
         false},
        {"no referrer even with JSON",
         {app, std::nullopt, std::nullopt, "application/json", true},
         false},
        {"form post", {app, std::nullopt, app, "application/x-www-form-urlencoded", true}, false},
        {"body without type", {app, std::nullopt, app, std::nullopt, true}, false},
        {"opaque origin", {app, "null", app, "application/json", true}, false},
        {"web view shows another page",
         {"https://example.com/", std::nullopt, app, "application/json", true},
         false},
        {"web view shows nothing", {"", std::nullopt, app, "application/json", true}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_app_document_request(c.facts), c.expected) << c.what;
}

TEST(Origins, CommandNamesAreDecodedFromThePath) {
    EXPECT_EQ(ipc_command_name("/ipc/pty_write"), "pty_write");
    // %3A and %7C decode to the colon and the bar of a plugin command's name.
    EXPECT_EQ(ipc_command_name("/ipc/plugin%3Awindow%7Cstart_dragging"),
              "plugin:window|start_dragging");
    // The prefix without a name gives no command rather than an empty one, and "/ipcx/a" shows
    // that the slash belongs to the prefix.
    EXPECT_EQ(ipc_command_name("/ipc/"), std::nullopt);
    EXPECT_EQ(ipc_command_name("/index.html"), std::nullopt);
    EXPECT_EQ(ipc_command_name("/ipcx/a"), std::nullopt);
}

TEST(StreamConnection, HelloThenEventsAndChannelsInOrder) {
    auto opened = StreamConnection::open("settings");
    ASSERT_TRUE(opened);
    // The test takes over the page's end of the stream and has to release it itself.
    auto [conn, stream] = std::move(*opened);
    EXPECT_EQ(conn->id().size(), 32u);
    EXPECT_EQ(conn->label(), "settings");

    conn->send_event("tavro:settings-tab", Json("models"));
    EXPECT_TRUE(conn->send_channel(7, Json{{"n", 1}}));
    EXPECT_TRUE(conn->send_channel(7, std::string("\x01\x02", 2)));

    // The same frames are built again just for their sizes, so that the blocking read knows where
    // to stop. The hello counts too, as open() has already sent it.
    const size_t expected =
        frame_text(Json{{"type", "hello"}, {"connection", conn->id()}, {"label", "settings"}})
            .size() +
        frame_text(Json{{"type", "event"}, {"event", "tavro:settings-tab"}, {"payload", "models"}})
            .size() +
        frame_text(Json{{"type", "channel"}, {"id", 7}, {"data", {{"n", 1}}}}).size() +
        frame_binary(7, "\x01\x02").size();
    // No main loop runs here, so the read can finish only if the sends wrote straight to the
    // socket.
    auto frames = parse_frames(read_available(stream, expected));
    ASSERT_EQ(frames.size(), 4u);
    // Parsed values are compared, so the order of the keys in the text does not matter.
    EXPECT_EQ(Json::parse(frames[0].second),
              (Json{{"type", "hello"}, {"connection", conn->id()}, {"label", "settings"}}));
    EXPECT_EQ(Json::parse(frames[1].second)["event"], "tavro:settings-tab");
    EXPECT_EQ(Json::parse(frames[2].second),
              (Json{{"type", "channel"}, {"id", 7}, {"data", {{"n", 1}}}}));
    EXPECT_EQ(frames[3].first, 'B');
    // Channel 7 as four little-endian bytes, then the two bytes of data.
    EXPECT_EQ(frames[3].second, std::string("\x07\x00\x00\x00\x01\x02", 6));
    g_object_unref(stream);
}

TEST(StreamConnection, ClosesWhenThePageStopsReading) {
    auto opened = StreamConnection::open("main");
    ASSERT_TRUE(opened);
    auto [conn, stream] = std::move(*opened);
    g_object_unref(stream);  // what WebKit does when the page goes away
    // No main loop has run since the stream was released, so it is this send that must find the
    // page gone and report it.
    EXPECT_FALSE(conn->send_channel(1, Json(1)));
    EXPECT_TRUE(conn->closed());
    conn->send_event("x", nullptr);  // harmless once closed
}

// A page that goes away while nothing is written (a chat turn waiting for the model) is noticed
// by the main loop at once, not at the next write or the next page.
TEST(StreamConnection, ClosesWhenThePageGoesAwayWithoutAWrite) {
    auto opened = StreamConnection::open("main");
    ASSERT_TRUE(opened);
    auto [conn, stream] = std::move(*opened);
    // Runs what is already pending first, so the check below shows that a connection whose page is
    // still there stays open while idle.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_FALSE(conn->closed());
    g_object_unref(stream);
    // These iterations block until a source is ready, so the closing has to come from the loop's
    // own watch; no send is made. The count bounds the rounds in case other sources wake the loop.
    for (int i = 0; i < 100 && !conn->closed(); ++i) g_main_context_iteration(nullptr, TRUE);
    EXPECT_TRUE(conn->closed());
}

TEST(StreamConnection, ABurstBeyondTheSocketBufferWaitsInMemoryInOrder) {
    auto opened = StreamConnection::open("main");
    ASSERT_TRUE(opened);
    auto [conn, stream] = std::move(*opened);
    // Far more than the socket holds; nothing is read meanwhile, so most of it must queue.
    const std::string chunk(64 * 1024, 'a');
    // 64 messages of 64 KiB make 4 MiB.
    const int count = 64;
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(conn->send_channel(static_cast<uint32_t>(i), chunk));
    // A full socket is not a page that went away: the connection must stay open and keep the
    // backlog.
    EXPECT_FALSE(conn->closed());

    // Drain through the main loop's writable watch, as the page would.
    const size_t hello =
        frame_text(Json{{"type", "hello"}, {"connection", conn->id()}, {"label", "main"}}).size();
    // Each message adds 9 bytes to its data, 5 of head and 4 of channel id, so the total is the
    // hello plus 64 * 65545 = 4194880.
    const size_t total = hello + count * (chunk.size() + 9);
    const std::string got = drain(stream, total);
    auto frames = parse_frames(got);
    ASSERT_EQ(frames.size(), static_cast<size_t>(count + 1));
    for (int i = 0; i < count; ++i) {
        // Frame 0 is the hello, so message i is frame i + 1. Its id is the index it was sent with,
        // which proves the order.
        EXPECT_EQ(le32(frames[i + 1].second, 0), static_cast<uint32_t>(i));
        EXPECT_EQ(frames[i + 1].second.size(), chunk.size() + 4);
    }
    conn->close();
    g_object_unref(stream);
}

// Output sent straight from the caller's buffer into the socket: when the socket fills up
// anywhere (inside a head, inside the bytes), the rest is kept and every message still arrives
// whole and in order, text messages among them.
TEST(StreamConnection, MessagesCutAnywhereByAFullSocketArriveWholeInOrder) {
    auto opened = StreamConnection::open("main");
    ASSERT_TRUE(opened);
    auto [conn, stream] = std::move(*opened);
    // Each entry is the kind letter followed by the payload, without the length, the form in which
    // a parsed frame is compared at the end.
    std::vector<std::string> sent;
    size_t total =
        frame_text(Json{{"type", "hello"}, {"connection", conn->id()}, {"label", "main"}}).size();
    // A fixed start gives the same sizes in every run, so a failure can be repeated.
    uint32_t seed = 1;
    // Small and odd sizes, well past what the socket holds, so the cuts fall everywhere.
    for (uint32_t i = 0; total < (4u << 20); ++i) {
        seed = seed * 1103515245u + 12345u;
        // When the draw divides by three the size is 0 to 19, otherwise 0 to 69999. Small ones put
        // many heads close together, and a size of 0 gives a frame with nothing but the id. The
        // unsigned multiplication above simply wraps.
        const size_t n = (seed >> 16) % 3 == 0 ? (seed >> 8) % 20 : (seed >> 8) % 70000;
        // Neighbouring messages are filled with different letters, so bytes that slip into the
        // wrong one are noticed.
        std::string bytes(n, static_cast<char>('a' + i % 26));
        // Each seventh message, the first included, goes as text and ignores the drawn bytes. Text
        // and bytes thus share one queue, and neither may overtake the other.
        if (i % 7 == 0) {
            ASSERT_TRUE(conn->send_channel(i, Json{{"n", i}}));
            sent.push_back("T" + channel_text(i, Json{{"n", i}}));
            // The stored entry has the kind letter in front, which the five bytes of head already
            // count: hence minus 1, plus 5.
            total += sent.back().size() - 1 + 5;
        } else {
            ASSERT_TRUE(conn->send_channel_bytes(i, bytes));
            sent.push_back("B" + channel_payload(i, bytes));
            total += bytes.size() + 9;
        }
    }
    EXPECT_FALSE(conn->closed());

    const std::string got = drain(stream, total);
    EXPECT_EQ(got.size(), total);
    auto frames = parse_frames(got);
    ASSERT_EQ(frames.size(), sent.size() + 1);
    for (size_t i = 0; i < sent.size(); ++i) {
        // Stops at the first difference, since after one lost or torn message the later ones would
        // fail as well.
        ASSERT_EQ(frames[i + 1].first + frames[i + 1].second, sent[i]) << "message " << i;
    }
    conn->close();
    g_object_unref(stream);
}

TEST(MainThread, CallsFailInsteadOfHangingWhenNoLoopRuns) {
    // Stopping first makes sure that no loop can take the call. The function would return 1, so an
    // error shows that its result was not delivered.
    MainThread::stop();
    auto r = MainThread::call<int>([]() -> tavro::Result<int> { return 1; });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the window shell has stopped");
}

TEST(WindowShell, SettingsPageCarriesTheTabAsGiven) {
    EXPECT_EQ(settings_page_path(std::nullopt), "settings.html");
    // An empty tab counts as none, so no bare "?tab=" is added.
    EXPECT_EQ(settings_page_path(std::string()), "settings.html");
    EXPECT_EQ(settings_page_path(std::string("models")), "settings.html?tab=models");
    // The & and # go into the address unescaped.
    EXPECT_EQ(settings_page_path(std::string("a&b#c")), "settings.html?tab=a&b#c");
}

TEST(WindowShell, ResizeEdgesOfAFramelessWindow) {
    struct Case {
        double x, y;
        int edge;
    };
    // The window is 800 by 600 with a border of 5, so on the left x from 0 to 4 counts and 5 is
    // already inside, as the row 5,5 shows. Near two borders the corner wins over the side. Points
    // outside the window, such as -1 or 800, have no edge. None is -1 because GDK's north-west
    // edge is 0.
    const std::vector<Case> cases = {
        {0, 0, GDK_WINDOW_EDGE_NORTH_WEST},
        {799, 0, GDK_WINDOW_EDGE_NORTH_EAST},
        {0, 599, GDK_WINDOW_EDGE_SOUTH_WEST},
        {799, 599, GDK_WINDOW_EDGE_SOUTH_EAST},
        {400, 2, GDK_WINDOW_EDGE_NORTH},
        {400, 597, GDK_WINDOW_EDGE_SOUTH},
        {3, 300, GDK_WINDOW_EDGE_WEST},
        {796, 300, GDK_WINDOW_EDGE_EAST},
        {400, 300, -1},
        {5, 5, -1},
        {-1, 300, -1},
        {800, 300, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resize_edge_at(c.x, c.y, 800, 600, 5), c.edge) << c.x << "," << c.y;
    EXPECT_EQ(resize_edge_from_name("SouthEast"), GDK_WINDOW_EDGE_SOUTH_EAST);
    // Names are matched with their case, and an unknown one gives -1 as well.
    EXPECT_EQ(resize_edge_from_name("north"), -1);
}

TEST(WindowShell, OnlyWebAndMailLinksGoToTheDesktop) {
    EXPECT_TRUE(hands_to_desktop("https://example.com/a"));
    EXPECT_TRUE(hands_to_desktop("http://example.com/"));
    // Schemes are compared without regard to case.
    EXPECT_TRUE(hands_to_desktop("HTTPS://example.com/"));
    EXPECT_TRUE(hands_to_desktop("mailto:someone@example.com"));
    for (const char* url : {"tavro://localhost/index.html", "file:///etc/passwd", "tel:+123",
                            "javascript:alert(1)", "about:blank", "ftp://x/", "not a url"}) {
        EXPECT_FALSE(hands_to_desktop(url)) << url;
    }
}

TEST(WindowShell, FramesNeverHoldAnAppPage) {
    // The local-file address has the app's own scheme and host, yet a frame may show it, because
    // it serves a document and not a page of the app. The slash after "local-file" is part of the
    // match, so "local-filex" in the second list is refused.
    for (const char* url : {"http://127.0.0.1:5173/", "https://example.com/a", "about:blank",
                            "data:text/html,x", "webkit-pdfjs-viewer://pdfjs/web/viewer.html",
                            "tavro://localhost/local-file/k3y/home/u/doc.pdf"}) {
        EXPECT_TRUE(frames_may_show(url)) << url;
    }
    for (const char* url :
         {"tavro://localhost", "tavro://localhost/", "tavro://localhost/index.html",
          "tavro://localhost/settings.html?tab=models", "tavro://localhost/ipc/pty_open",
          "tavro://localhost/local-filex"}) {
        EXPECT_FALSE(frames_may_show(url)) << url;
    }
}

TEST(WindowShell, PageScriptPlacesOsInfoAndLabel) {
    const std::string s = page_script("settings");
    EXPECT_NE(s.find("__TAVRO_OS__"), std::string::npos);
    // The searches rely on the JSON being written without spaces after the colons.
    EXPECT_NE(s.find("\"platform\":\"linux\""), std::string::npos);
    EXPECT_NE(s.find("\"label\":\"settings\""), std::string::npos);
    // The key of the local-file route, for the app's pages alone.
    EXPECT_NE(s.find("\"fileKey\":\"" + tavro::shell::local_file_key() + "\""), std::string::npos);
    // Only app pages get it.
    EXPECT_NE(s.find("location.protocol!=='tavro:'"), std::string::npos);
    // The automation doors are for test runs alone.
    EXPECT_EQ(s.find("testHooks"), std::string::npos);
    // Without the second argument the key is missing altogether, not set to false.
    EXPECT_NE(page_script("main", /*test_run=*/true).find("\"testHooks\":true"), std::string::npos);
}
