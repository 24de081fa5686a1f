/*
 * Feeds ChunkedDecoder the way a socket would, in pieces of any size, and collects the body bytes
 * each step hands back. The tests check that the body and the end state do not depend on how the
 * stream was split, that a stream ending early leaves the decoder in the state of the part it was
 * reading, and that each malformed or oversized input ends in Failed with one specific Failure.
 * Every decoder is built with a ceiling on the body size, by default 10485760 bytes.
 */
#include "http/chunked_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using State = ChunkedDecoder::State;
using Failure = ChunkedDecoder::Failure;

// consumed counts only the bytes taken before the decoder reached Done or Failed, so anything
// after the body is left out, as with the 13 bytes counted in
// EndsAtTheEmptyLineAndLeavesWhatFollows.
struct Decoded {
    std::string data;
    State state;
    Failure failure;
    std::size_t consumed = 0;
};

// Feeds `pieces` one after the other, as reads would deliver them.
Decoded decode(const std::vector<std::string>& pieces, int64_t ceiling = 10485760) {
    ChunkedDecoder decoder(ceiling);
    Decoded out;
    for (const std::string& piece : pieces) {
        std::size_t at = 0;
        // A step may take only part of the piece, so the loop steps again on the rest; once the
        // decoder is Done or Failed, the rest of this piece and every later piece are never
        // offered.
        while (at < piece.size() && decoder.state() != State::Done &&
               decoder.state() != State::Failed) {
            ChunkedDecoder::Step step = decoder.step(piece.data() + at, piece.size() - at);
            // A step need not yield body bytes, for example while it reads a size line, so a null
            // step.data is replaced by an empty string.
            out.data.append(step.data != nullptr ? step.data : "", step.dataLength);
            at += step.consumed;
        }
        out.consumed += at;
    }
    out.state = decoder.state();
    out.failure = decoder.failure();
    return out;
}

// Chunks of 5, 0xA (with an extension) and 1 bytes, then a trailer line: 51 bytes that decode to
// 16.
const std::string kBody = "5\r\nhello\r\nA;name=x\r\n0123456789\r\n1\r\n!\r\n0\r\nX-T: 1\r\n\r\n";

TEST(ChunkedDecoder, EverySplitGivesTheSameBody) {
    Decoded whole = decode({kBody});
    EXPECT_EQ(whole.data, "hello0123456789!");
    EXPECT_EQ(whole.state, State::Done);
    EXPECT_EQ(whole.consumed, kBody.size());
    for (std::size_t cut = 1; cut < kBody.size(); ++cut) {
        // cut2 starts at cut, so the middle piece can be empty, and that must change nothing.
        for (std::size_t cut2 = cut; cut2 < kBody.size(); cut2 += 7) {
            Decoded three =
                decode({kBody.substr(0, cut), kBody.substr(cut, cut2 - cut), kBody.substr(cut2)});
            ASSERT_EQ(three.data, whole.data) << cut << "/" << cut2;
            ASSERT_EQ(three.state, State::Done);
        }
    }
    std::vector<std::string> bytes;
    // One byte per piece, so every state has to be left and resumed at every byte.
    for (char c : kBody) bytes.emplace_back(1, c);
    EXPECT_EQ(decode(bytes).data, whole.data);
}

TEST(ChunkedDecoder, CutBodyStopsInTheStateOfTheCut) {
    // Where a stream that ends after `length` bytes leaves the decoder.
    struct Case {
        std::size_t length;
        State state;
    };
    // Offsets into kBody: bytes 0 to 2 are "5\r\n", so 2 leaves the size line open and 3 starts
    // the data; 8 holds all of "hello" and waits for its line end; 10 starts the next size line;
    // 41 comes right after "0\r\n", and until byte 51 the trailer is still open.
    const Case cases[] = {{0, State::SizeLine},  {2, State::SizeLine}, {3, State::Data},
                          {7, State::Data},      {8, State::DataEnd},  {9, State::DataEnd},
                          {10, State::SizeLine}, {41, State::Trailer}, {49, State::Trailer},
                          {50, State::Trailer},  {51, State::Done}};
    for (const Case& c : cases) {
        EXPECT_EQ(decode({kBody.substr(0, c.length)}).state, c.state) << c.length;
    }
}

TEST(ChunkedDecoder, EndsAtTheEmptyLineAndLeavesWhatFollows) {
    Decoded plain = decode({"3\r\nabc\r\n0\r\n\r\nHTTP/1.1 200"});
    EXPECT_EQ(plain.state, State::Done);
    EXPECT_EQ(plain.data, "abc");
    EXPECT_EQ(plain.consumed, 13u);
    // The two bytes after a chunk's data are skipped without being examined.
    Decoded loose = decode({"3\r\nabcXY0\r\n\r\n"});
    EXPECT_EQ(loose.state, State::Done);
    EXPECT_EQ(loose.data, "abc");
}

TEST(ChunkedDecoder, Failures) {
    struct Case {
        std::string body;
        Failure failure;
        int64_t ceiling;
    };
    // 10485760 is 0xA00000, so A00001 is one byte over. With a ceiling of 6, chunks of 4 and 3
    // bytes fail only together, so the ceiling bounds their sum. Seventeen digits fail even when
    // zero-padded down to the value 1, so the digit count is what is checked.
    const Case cases[] = {
        {"80000000\r\n", Failure::TooLarge, 10485760},
        {"ffffffffffffffff\r\n", Failure::TooLarge, 10485760},
        {"7fffffff\r\n", Failure::TooLarge, 10485760},
        // A size line is 1 to 16 hex digits, optionally with ";" and an extension after
        // spaces or tabs; nothing else reads as a size, least of all as 0.
        {"\r\n", Failure::BadSizeLine, 10485760},
        {"GARBAGE\r\n", Failure::BadSizeLine, 10485760},
        {"zz\r\n", Failure::BadSizeLine, 10485760},
        {"-5\r\n", Failure::BadSizeLine, 10485760},
        {"+5\r\n", Failure::BadSizeLine, 10485760},
        {"0x5\r\n", Failure::BadSizeLine, 10485760},
        {" 5\r\n", Failure::BadSizeLine, 10485760},
        {"5 \r\n", Failure::BadSizeLine, 10485760},
        {"5x\r\n", Failure::BadSizeLine, 10485760},
        {"0 0\r\n", Failure::BadSizeLine, 10485760},
        {"10000000000000000\r\n", Failure::BadSizeLine, 10485760},  // 17 digits would wrap
        {"00000000000000001\r\n", Failure::BadSizeLine, 10485760},
        {"3\r\nabc\r\nzz\r\n", Failure::BadSizeLine, 10485760},
        {"A00001\r\n", Failure::TooLarge, 10485760},
        {"4\r\nabcd\r\n3\r\n", Failure::TooLarge, 6},
        {std::string(8191, '1') + "\r", Failure::SizeLineTooLong, 10485760},
        {"0\r\n" + std::string(8192, 'x'), Failure::TrailerTooLong, 10485760},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 16));
        Decoded out = decode({c.body}, c.ceiling);
        EXPECT_EQ(out.state, State::Failed);
        EXPECT_EQ(out.failure, c.failure);
    }
    // Exactly at the limits: a size line of 8190 bytes (16 digits and an extension) and
    // a body of the whole ceiling.
    EXPECT_EQ(decode({"000000000000001;" + std::string(8174, 'e') + "\r\nx"}).data, "x");
    // Spaces and tabs are allowed only between the digits and ";".
    EXPECT_EQ(decode({"2 \t;a=b\r\nxy\r\n0\r\n\r\n"}).data, "xy");
    EXPECT_EQ(decode({"0000000000000002\r\nxy\r\n0;end\r\n\r\n"}).data, "xy");
    // Hex digits of either case: aB is 171.
    EXPECT_EQ(decode({"aB\r\n" + std::string(0xab, 'h')}).data.size(), 0xabu);
    std::string six = "6\r\nabcdef\r\n0\r\n\r\n";
    // A body of exactly the ceiling still completes.
    EXPECT_EQ(decode({six}, 6).state, State::Done);
}

}  // namespace
