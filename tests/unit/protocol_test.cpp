/*
 * Unit tests for the line protocol. encode_line must produce one JSON line that is all ASCII,
 * keeps the command key first and has its only line feed at the end. LineBuffer splits incoming
 * bytes at line feeds, keeps partial data for the next append and flags lines that grow past its
 * limit. parse_object, client_wait, timeout_seconds and required_text check requests and derive
 * waits from them. Each test builds its input in memory, so the tests can run in any order.
 */
#include "session/protocol.hpp"

#include <gtest/gtest.h>

using namespace velmora::protocol;
using namespace std::chrono_literals;

TEST(Protocol, EncodesOneAsciiLineWithEscapes) {
    const Json msg = {{"cmd", "js"}, {"code", "ñandú 🎉\nlínea\t\"x\""}};
    const std::string line = encode_line(msg);
    ASSERT_EQ(line.back(), '\n');
    // The line feed inside the code must be escaped, because LineBuffer on the reading side cuts a
    // message at its first raw line feed.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "no raw line feed inside the message";
    for (unsigned char c : line)
        EXPECT_LT(c, 0x80) << "every byte is ASCII";
    EXPECT_NE(line.find("\\u00f1"), std::string::npos);
    EXPECT_NE(line.find("\\ud83c\\udf89"), std::string::npos) << "surrogate pair beyond the BMP";
    EXPECT_TRUE(line.rfind("{\"cmd\":\"js\"", 0) == 0) << "cmd stays the first key";
    // Parsing the line back must give exactly the original object, so escaping loses nothing.
    EXPECT_EQ(Json::parse(line), msg);
}

TEST(Protocol, InvalidUtf8IsReplacedNotFatal) {
    // The literal is split so that the hex escape does not swallow the following b, which is
    // itself a hex digit.
    const Json msg = {{"result", std::string("a\xff"
                                             "b")}};
    const std::string line = encode_line(msg);
    EXPECT_NE(line.find("\\ufffd"), std::string::npos);
}

TEST(LineBuffer, SplitsAtFirstLineFeedAndKeepsTheRest) {
    LineBuffer b;
    const std::string two = "{\"a\":1}\n{\"b\":2}\n{\"c\"";
    b.append(two.data(), two.size());
    EXPECT_EQ(b.next_line()->text, "{\"a\":1}");
    EXPECT_EQ(b.next_line()->text, "{\"b\":2}");
    // The third message has no line feed yet, so it stays buffered and no line is returned until
    // the rest arrives.
    EXPECT_FALSE(b.next_line());
    const std::string rest = ":3}\n";
    b.append(rest.data(), rest.size());
    EXPECT_EQ(b.next_line()->text, "{\"c\":3}");
    EXPECT_EQ(b.buffered(), 0u);
}

TEST(LineBuffer, OverLongLineIsReportedOnceAndSkipped) {
    // The constructor argument is the line limit. Twenty bytes with no line feed already exceed
    // 16, so the overflow is reported before any line feed arrives.
    LineBuffer b(16);
    const std::string part1(20, 'x');
    b.append(part1.data(), part1.size());
    auto l = b.next_line();
    ASSERT_TRUE(l);
    EXPECT_TRUE(l->too_long);
    // After the report, the rest of that line is dropped up to its line feed. The 30 extra bytes
    // therefore produce no second report, and the next message comes out intact.
    EXPECT_FALSE(b.next_line());
    const std::string part2 = std::string(30, 'y') + "\n{\"ok\":true}\n";
    b.append(part2.data(), part2.size());
    l = b.next_line();
    ASSERT_TRUE(l);
    EXPECT_FALSE(l->too_long);
    EXPECT_EQ(l->text, "{\"ok\":true}");

    // A complete over-long line that arrives in one piece.
    LineBuffer c(8);
    const std::string whole = std::string(12, 'z') + "\n{}\n";
    c.append(whole.data(), whole.size());
    EXPECT_TRUE(c.next_line()->too_long);
    EXPECT_EQ(c.next_line()->text, "{}");
}

TEST(Protocol, ParseObjectRejectsWhatIsNotAnObject) {
    // Empty text, non-JSON, an array, a bare string, invalid UTF-8 inside a string and a cut-off
    // object must each give no value and a non-empty error.
    for (const char* bad : {"", "no json", "[1,2]", "\"text\"", "{\"a\":\"\xff\"}", "{\"a\":"}) {
        const auto p = parse_object(bad);
        EXPECT_FALSE(p.value) << bad;
        EXPECT_FALSE(p.error.empty()) << bad;
    }
    EXPECT_TRUE(parse_object("{\"cmd\":\"ping\"}").value);
}

TEST(Protocol, ClientWaitsFollowTheCommandTable) {
    struct Case {
        Json request;
        std::chrono::milliseconds wait;
    };
    // A timeout field adds five seconds of margin, so 25 becomes 30 s and 0.5 becomes 5500 ms.
    // Without one, navigate waits 25 s and js waits 20 s. The other commands use fixed waits.
    const Case cases[] = {
        {{{"cmd", "ping"}}, 10s},
        {{{"cmd", "navigate"}, {"url", "x"}, {"timeout", 25}}, 30s},
        {{{"cmd", "navigate"}, {"url", "x"}}, 25s},
        {{{"cmd", "js"}, {"code", "1"}}, 20s},
        {{{"cmd", "js"}, {"code", "1"}, {"timeout", 0.5}}, 5500ms},
        {{{"cmd", "get_qr"}}, 20s},
        {{{"cmd", "paste_image"}}, 70s},
        {{{"cmd", "show"}}, 5s},
        {{{"cmd", "close"}}, 5s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(client_wait(c.request), c.wait) << c.request.dump();
}

TEST(Protocol, TimeoutAndRequiredKeys) {
    // A missing timeout gives the caller's default. A non-numeric one throws instead of being
    // ignored.
    EXPECT_DOUBLE_EQ(timeout_seconds(Json{{"cmd", "js"}}, 15), 15);
    EXPECT_DOUBLE_EQ(timeout_seconds(Json{{"timeout", 2.5}}, 15), 2.5);
    EXPECT_THROW(timeout_seconds(Json{{"timeout", "diez"}}, 15), std::invalid_argument);
    EXPECT_THROW(required_text(Json{{"cmd", "navigate"}}, "url"), std::invalid_argument);
    EXPECT_EQ(required_text(Json{{"url", "http://x"}}, "url"), "http://x");
}
