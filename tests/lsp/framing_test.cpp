// The language-server frame decoder and encoder.
#include "modules/lsp/framing.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using tavro::lsp::encode_frame;
using tavro::lsp::kMaxBodyBytes;
using tavro::lsp::kMaxHeaderBytes;
using tavro::lsp::LspFrameDecoder;
using tavro::lsp::LspFrameError;

namespace {

// Decodes hand-built frame streams and compares the bodies and the error text with fixed
// expectations, then checks the encoder in the same way. A stream is built by `frame`, cut into
// pieces by `decode_in_pieces` (or left whole by `decode_all`), and comes back as an Outcome, so
// one expectation serves for different ways of cutting. The shared `kSample` holds the frames of
// `kBodies` in the same order, and a test that decodes it expects exactly that list. Some cap
// tests drive a decoder directly, where they need to see how much it holds between reads.
struct Outcome {
    std::vector<std::string> bodies;
    std::optional<std::string> error;
};

// Feeds `stream` in the given pieces, decoding after each, as the reader thread does.
Outcome decode_in_pieces(const std::string& stream, const std::vector<size_t>& cuts) {
    LspFrameDecoder d;
    Outcome o;
    size_t at = 0;
    // `to` is an end offset in the whole stream, not a length, so the cuts must rise and stay
    // within the stream. Cuts {3, 7} on ten bytes feed 0-3, 3-7 and 7-10; a cut below `at` would
    // wrap the unsigned difference.
    auto feed = [&](size_t to) {
        d.append(std::string_view(stream).substr(at, to - at));
        at = to;
        if (auto e = d.decode(o.bodies)) o.error = e->message();
    };
    for (size_t c : cuts) {
        // After an error the decoder gets no more bytes; the bodies completed before it stay in
        // the outcome.
        if (o.error) break;
        feed(c);
    }
    // The tail after the last cut; with no cuts it is the whole stream in one read.
    if (!o.error) feed(stream.size());
    return o;
}

Outcome decode_all(const std::string& stream) {
    return decode_in_pieces(stream, {});
}

// Each header line must bring its own CR LF, since only the blank line's is added here. Empty
// `header_lines` would therefore give no blank line at all.
std::string frame(const std::string& header_lines, const std::string& body) {
    return header_lines + "\r\n" + body;
}

// A sample with lower-case and extra headers, an empty body, multi-byte UTF-8 (counted in
// bytes) and a body large enough to be received in place.
const std::string kBig = std::string(9000, 'x') + "\xC3\xA9";
// `kSample` picks these by index and is initialised after them, so the order matters in both
// lists. The third body has 15 characters but 23 bytes, so a length counted in characters would
// cut it short.
const std::vector<std::string> kBodies = {
    R"({"jsonrpc":"2.0","id":1,"result":null})",
    "",
    "{\"text\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\xE6\x97\xA5\"}",
    kBig,
    "{}",
};
// The lengths of the empty body and of `{}` are written out by hand, as 0 and +2, so they must
// change together with those bodies.
const std::string kSample =
    frame("Content-Length: " + std::to_string(kBodies[0].size()) + "\r\n", kBodies[0]) +
    frame("content-length:0\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n",
          kBodies[1]) +
    frame("Content-Type: x\r\nCONTENT-LENGTH: " + std::to_string(kBodies[2].size()) + "\r\n",
          kBodies[2]) +
    frame("Content-Length: " + std::to_string(kBodies[3].size()) + "\r\nX-Extra: 1\r\n",
          kBodies[3]) +
    frame("  Content-Length  :  +2  \r\n", kBodies[4]);

}  // namespace

TEST(LspFraming, SampleSplitAtEveryByteBoundaryDecodesTheSame) {
    const auto whole = decode_all(kSample);
    ASSERT_FALSE(whole.error);
    EXPECT_EQ(whole.bodies, kBodies);
    // Starts at 1 and stops before the end, so both pieces hold at least one byte. The cuts also
    // fall inside CR LF CR LF, inside a length's digits and inside multi-byte characters.
    for (size_t cut = 1; cut < kSample.size(); ++cut) {
        const auto o = decode_in_pieces(kSample, {cut});
        ASSERT_FALSE(o.error) << cut;
        ASSERT_EQ(o.bodies, kBodies) << "cut at " << cut;
    }
}

TEST(LspFraming, SampleInRandomPiecesAndByteByByte) {
    std::vector<size_t> every;
    for (size_t i = 1; i < kSample.size(); ++i) every.push_back(i);
    EXPECT_EQ(decode_in_pieces(kSample, every).bodies, kBodies);

    // The fixed seed makes a failing round repeat.
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<size_t> cuts;
        size_t at = 0;
        while (true) {
            // Pieces of 1 to 700 bytes: the added 1 keeps the cuts rising and the loop moving.
            at += 1 + rng() % 700;
            if (at >= kSample.size()) break;
            cuts.push_back(at);
        }
        ASSERT_EQ(decode_in_pieces(kSample, cuts).bodies, kBodies) << round;
    }
}

TEST(LspFraming, LengthLineForms) {
    struct Case {
        const char* header;
        bool ok;
    };
    const Case cases[] = {
        {"Content-Length: 3\r\n", true},
        {"content-length: 3\r\n", true},
        {"CONTENT-LENGTH: 3\r\n", true},
        {"Content-Length:3\r\n", true},
        {" \tContent-Length \t:\t +3 \t\r\n", true},
        {"Content-Type: a\r\nContent-Length: 3\r\n", true},
        {"Content-Length: 3\r\nContent-Type: a\r\n", true},
        {"Content-Length: 3\r\r\n", true},      // trailing CRs go
        {"Content-Length: 3\nX: y\r\n", true},  // lines split at LF alone
        {"no colon here\r\nContent-Length: 3\r\n", true},
        {"Content-Length: 3\r\nContent-Length: zz\r\n", true},  // the first one decides
        {"Content-Lengths: 3\r\n", false},
        {"Content Length: 3\r\n", false},
    };
    // Each header is followed by the same three-byte body, so an accepted one must have given the
    // length 3.
    for (const auto& c : cases) {
        const auto o = decode_all(frame(c.header, "abc"));
        if (c.ok) {
            EXPECT_FALSE(o.error) << c.header;
            EXPECT_EQ(o.bodies, std::vector<std::string>{"abc"}) << c.header;
        } else {
            // An empty optional never equals a string, so this also fails if no error came.
            EXPECT_EQ(o.error, "lsp frame missing Content-Length header") << c.header;
        }
    }
}

TEST(LspFraming, BadLengthsEndTheStreamWithTheirMessage) {
    struct Case {
        std::string header;
        std::string error;
    };
    const Case cases[] = {
        {"Content-Length: abc\r\n", "lsp frame invalid Content-Length: abc"},
        {"Content-Length:\r\n", "lsp frame invalid Content-Length: "},
        {"Content-Length: -3\r\n", "lsp frame invalid Content-Length: -3"},
        {"Content-Length: +\r\n", "lsp frame invalid Content-Length: +"},
        {"Content-Length: ++3\r\n", "lsp frame invalid Content-Length: ++3"},
        {"Content-Length: 3.0\r\n", "lsp frame invalid Content-Length: 3.0"},
        {"Content-Length: 0x10\r\n", "lsp frame invalid Content-Length: 0x10"},
        {"Content-Length: 18446744073709551616\r\n",
         "lsp frame invalid Content-Length: 18446744073709551616"},
        {"Content-Length: 67108865\r\n", "lsp frame Content-Length 67108865 exceeds cap 67108864"},
        {"Content-Length: 4294967296\r\n",
         "lsp frame Content-Length 4294967296 exceeds cap 67108864"},
        {"Content-Type: a\r\n", "lsp frame missing Content-Length header"},
        {"\r\n", "lsp frame missing Content-Length header"},
        // A line that is not UTF-8 ends the header, even before a good length line.
        {"X: \xFF\r\nContent-Length: 3\r\n", "lsp frame missing Content-Length header"},
    };
    // 2^64 is one more than 64 bits hold, so it is an invalid number, while 2^32 is a valid one
    // over the cap; read into 32 bits it would pass as 0. The header that is only CR LF gives an
    // empty block before the blank line.
    for (const auto& c : cases) {
        EXPECT_EQ(decode_all(frame(c.header, "abc")).error, c.error) << c.header;
    }
}

TEST(LspFraming, BodyMustBeUtf8) {
    for (const std::string& body :
         {std::string("\xFF"), std::string("ab\xC3"), std::string("\xED\xA0\x80"),
          std::string(6000, 'a') + "\xC0\xAF"}) {
        // The announced length is right in each case, so only the content is left to reject.
        const auto o =
            decode_all(frame("Content-Length: " + std::to_string(body.size()) + "\r\n", body));
        EXPECT_EQ(o.error, "lsp frame payload is not valid UTF-8");
        EXPECT_TRUE(o.bodies.empty());
    }
}

TEST(LspFraming, GoodFrameBeforeABadOneIsStillHandedOutFirst) {
    // The decoder gives what it completed; the reader drops a read's bodies on an error.
    const auto o =
        decode_all(frame("Content-Length: 2\r\n", "{}") + frame("Content-Length: x\r\n", ""));
    EXPECT_EQ(o.bodies, std::vector<std::string>{"{}"});
    EXPECT_EQ(o.error, "lsp frame invalid Content-Length: x");
}

TEST(LspFraming, BodyAtTheCapIsAccepted) {
    const std::string body(kMaxBodyBytes, 'a');
    // The header takes 28 bytes, so the cut at 100 leaves 72 bytes of body in the first read. The
    // length in the text is `kMaxBodyBytes` written out, and the two must stay equal.
    const auto o =
        decode_in_pieces(frame("Content-Length: 67108864\r\n", body), {100, 40000, 5000000});
    ASSERT_FALSE(o.error);
    ASSERT_EQ(o.bodies.size(), 1u);
    EXPECT_EQ(o.bodies[0].size(), kMaxBodyBytes);
}

TEST(LspFraming, HeaderBlockIsCapped) {
    // Exactly at the cap: accepted.
    std::string header = "Content-Length: 2\r\nX: ";
    // The text so far is 22 bytes, so 8170 fill bytes bring the block to 8192; the CR LF added
    // after them does not count.
    header += std::string(kMaxHeaderBytes - header.size(), 'h') + "\r\n";
    ASSERT_EQ(header.size() - 2, kMaxHeaderBytes);  // the block ends before its last CR LF
    EXPECT_EQ(decode_all(frame(header, "{}")).bodies, std::vector<std::string>{"{}"});

    // A server that never sends the blank line: the stream ends once the cap is passed, and
    // the decoder never holds much more than the cap.
    LspFrameDecoder d;
    std::vector<std::string> out;
    std::optional<LspFrameError> err;
    const std::string line = "X-Never-Ending: " + std::string(100, 'z') + "\r\n";
    // A line is 118 bytes, so the 70th (8260 bytes in all) passes the cap; the 10000 rounds only
    // bound a run in which no error comes.
    for (int i = 0; i < 10000 && !err; ++i) {
        d.append(line);
        err = d.decode(out);
        // Allows for the cap, the line just added and a few bytes of a blank line that may have
        // begun.
        EXPECT_LE(d.buffered(), kMaxHeaderBytes + line.size() + 4);
    }
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message(), "lsp frame header exceeds 8192 bytes without a blank line");
}

TEST(LspFraming, AnnouncedLengthCostsMemoryOnlyAsBytesArrive) {
    LspFrameDecoder d;
    std::vector<std::string> out;
    d.append("Content-Length: 67108864\r\n\r\n");
    d.append(std::string(10000, 'a'));
    EXPECT_FALSE(d.decode(out));
    EXPECT_TRUE(out.empty());
    // The 28 header bytes are gone from the count, and the announced 64 MiB are not in it.
    EXPECT_EQ(d.buffered(), 10000u);
    // A read straight into the body is offered at most the read size.
    EXPECT_LE(d.prepare(32768).size(), 32768u);
}

TEST(LspFraming, EncodeCountsBytes) {
    EXPECT_EQ(encode_frame("abc"), "Content-Length: 3\r\n\r\nabc");
    EXPECT_EQ(encode_frame(""), "Content-Length: 0\r\n\r\n");
    const std::string multi = "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E";  // three characters
    EXPECT_EQ(encode_frame(multi), "Content-Length: 9\r\n\r\n" + multi);
    // What is encoded decodes to itself.
    std::string stream;
    // Frames follow each other with no separator, so a wrong length would spoil the next frame
    // too.
    for (const auto& b : kBodies) stream += encode_frame(b);
    EXPECT_EQ(decode_all(stream).bodies, kBodies);
}
